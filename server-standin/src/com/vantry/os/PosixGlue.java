package com.vantry.os;

/** The natives of libPosixGlue. */
public final class PosixGlue {
    private PosixGlue() {}

    public static native int getProcessID();

    public static native int getUID();

    public static native String getUserName();

    public static native String getEnvironment(String name);

    public static native void setEnvironment(String name, String value);

    public static native boolean copy(String source, String destination);

    public static native String resolveSymlink(String path);

    public static native boolean isSymlink(String path);

    public static native boolean deleteSymlink(String path);

    public static native boolean createSymlink(String target, String linkPath, boolean replace);

    public static native long getTotalDiskSpace(String path);

    public static native long getFreeDiskSpace(String path);
}
