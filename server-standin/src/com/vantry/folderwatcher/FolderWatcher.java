package com.vantry.folderwatcher;

import com.vantry.standin.CallRecorder;

/** Receives each change inside a watched folder and each rescan request. */
public final class FolderWatcher {
    /** One FWCallback call. */
    public record Change(int operation, long folderId, String path, String secondPath) {}

    public static final CallRecorder<Change> changes = new CallRecorder<>();
    public static final CallRecorder<Long> forceScans = new CallRecorder<>();

    private FolderWatcher() {}

    public static void FWCallback(int operation, long folderId, String path, String secondPath) {
        changes.record(new Change(operation, folderId, path, secondPath));
    }

    public static void ForceScan(long folderId) {
        forceScans.record(folderId);
    }
}
