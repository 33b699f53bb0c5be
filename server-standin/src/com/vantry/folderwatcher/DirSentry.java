package com.vantry.folderwatcher;

/** The natives of libDirSentry. */
public final class DirSentry {
    private DirSentry() {}

    public static native int init(String monitorPath, int unused, String volumeName);

    public static native int addFolder(String path, long folderId);

    public static native int removeFolder(long folderId);

    public static native int shutdown();
}
