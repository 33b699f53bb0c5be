package com.vantry.test;

import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.folderwatcher.FolderWatcher.Change;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;

/** Waits for the calls of a test's file operations: a marker file made after them comes last. */
final class Marker {
    private static final Duration WAIT = Duration.ofSeconds(30);

    private Marker() {}

    /** Creates a marker file and returns the calls before its creation call, then forgets all. */
    static List<Change> callsBefore(Path folder, long folderId) throws Exception {
        String name = "marker-" + System.nanoTime();
        Files.createFile(folder.resolve(name));
        Change marker = new Change(0, folderId, "/" + name, null);
        long deadline = System.nanoTime() + WAIT.toNanos();
        while (System.nanoTime() < deadline) {
            List<Change> calls = FolderWatcher.changes.awaitCalls(FolderWatcher.changes.calls().size() + 1,
                    Duration.ofMillis(500));
            int at = calls.indexOf(marker);
            if (at >= 0) {
                // The marker's close may come right after; wait for it so that it is not left over.
                FolderWatcher.changes.awaitCalls(at + 2, Duration.ofSeconds(3));
                FolderWatcher.changes.clear();
                return new ArrayList<>(calls.subList(0, at));
            }
        }
        throw new AssertionError("the marker never arrived: " + FolderWatcher.changes.calls());
    }

    /** The calls with each run of equal calls kept once: the kernel merges repeated events. */
    static List<Change> withoutRepeats(List<Change> calls) {
        List<Change> result = new ArrayList<>();
        for (Change call : calls) {
            if (result.isEmpty() || !result.get(result.size() - 1).equals(call)) {
                result.add(call);
            }
        }
        return result;
    }
}
