package com.vantry.os;

/** The natives of libDeskGlue. */
public final class DeskGlue {
    private DeskGlue() {}

    // Status-bar menu
    public static native void trayCreate();

    public static native void trayDispose();

    public static native int[] trayGetLocation();

    public static native void traySetMenuItemTitle(int tag, String title);

    public static native void traySetToolTipText(String text);

    public static native void traySetImage(String imagePath);

    public static native void traySetEnabled(int tag, boolean enabled);

    public static native void trayAddSeparator(int parentTag);

    public static native void trayRemoveAllItems();

    public static native void trayClearSubMenu(int tag);

    public static native void trayCreateSubMenu(int tag);

    public static native void trayAddMenuItem(int parentTag, int tag, String title, String imagePath, int style);

    // Desktop services
    public static native void revealFile(String path);

    public static native boolean setWorkingDirectory(String path);

    public static native boolean recycle(String folder, String name);

    public static native boolean copy(String source, String destination);

    public static native String getWorkingDirectory();

    public static native String getSpecialFolderPath(int folder);

    public static native void quickLook(String path, String thumbnailPath, int width, int height);

    public static native void refreshFile(String path);

    public static native void executeAppleScript(String source);

    public static native String getComputerName();

    public static native String[] getLocalRootPaths();

    public static native boolean isMemberOfGroup(String group);

    public static native long getCreationTime(String path);

    // Process lookup by name
    public static native int getProcessPIDForName(String name);

    // Notifications
    public static native void registerWithGrowl(String applicationName);

    public static native void notifyUser(String title, String description, String callbackUrl, String applicationName);

    // Idle-sleep prevention
    public static native void updateActivity();

    public static native void unblockIdleSleep();

    public static native void blockIdleSleep();

    // Proxy discovery
    public static native String[] findProxySettings(String url);

    // Privileged launch
    public static native boolean executeWithElevatedPrivs(String programPath, String[] arguments);
}
