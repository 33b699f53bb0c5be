package com.vantry.test;

import com.vantry.folderwatcher.DirSentry;
import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.folderwatcher.FolderWatcher.Change;
import com.vantry.standin.NativeLibraries;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Run by DirSentryOwnWatchesTest in a user namespace of its own, whose inotify watch limit it
 * lowers without touching the machine's: registers a folder that holds more folders than the
 * limit allows, then makes a tree in a burst, and prints what reached Java.
 *
 *   WatchLimitChild <folder> <watch limit>
 */
public final class WatchLimitChild {
    private static final long FOLDER = 5;

    private WatchLimitChild() {}

    public static void main(String[] args) throws Exception {
        Path folder = Path.of(args[0]);
        Files.writeString(Path.of("/proc/sys/user/max_inotify_watches"), args[1]);
        NativeLibraries.load("DirSentry");
        DirSentry.init("/nonexistent/PelloranFSMonitor", 0, "Limit");
        DirSentry.addFolder(folder.toString(), FOLDER);
        System.out.println("scans after registration: "
                + FolderWatcher.forceScans.awaitCalls(1, Duration.ofSeconds(10)));
        FolderWatcher.forceScans.clear();
        FolderWatcher.changes.clear();

        Set<String> made = new HashSet<>();
        for (int d = 0; d < 5; d++) {
            Path directory = Files.createDirectories(folder.resolve("burst" + d).resolve("s"));
            for (int f = 0; f < 10; f++) {
                Files.createFile(directory.resolve("f" + f));
                made.add("/burst" + d + "/s/f" + f);
            }
        }
        List<Change> calls = settled();
        Set<String> created = new HashSet<>();
        for (Change call : calls) {
            if (call.operation() == 0 && call.folderId() == FOLDER) {
                created.add(call.path());
            }
        }
        made.removeAll(created);
        System.out.println("burst scans: " + FolderWatcher.forceScans.calls());
        System.out.println("burst unreported: " + made.size());
        DirSentry.shutdown();
        System.exit(0);
    }

    /** The calls once a second has passed without a new one. */
    private static List<Change> settled() throws InterruptedException {
        List<Change> calls = FolderWatcher.changes.calls();
        for (;;) {
            List<Change> later = FolderWatcher.changes.awaitCalls(calls.size() + 1, Duration.ofSeconds(1));
            if (later.size() == calls.size()) {
                return calls;
            }
            calls = later;
        }
    }
}
