package com.vantry.standin;

import com.vantry.folderwatcher.DirSentry;
import com.vantry.folderwatcher.FolderWatcher;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Set;

/**
 * The demo's folder watch: starts libDirSentry with the built PelloranFSMonitor, watches one
 * folder and prints every call-back as one line until the JVM is interrupted; a shutdown hook
 * stops the monitor.
 */
public final class FolderWatchDemo {
    /** System property: the path of the built monitor program. */
    public static final String MONITOR_PROPERTY = "pelloran.monitor";
    private static final long FOLDER_ID = 1;
    private static final List<String> OPERATIONS = List.of("created", "deleted", "modified", "moved");
    private static final Set<String> MEMORY_FILE_SYSTEMS = Set.of("tmpfs", "ramfs");
    private static final int SET_USER_ID = 04000;

    private FolderWatchDemo() {}

    /** A new empty folder on a disk-backed file system. */
    private static Path newTemporaryFolder() throws IOException {
        for (String candidate : List.of(System.getProperty("java.io.tmpdir"), "/var/tmp",
                System.getProperty("user.home"))) {
            Path parent = Path.of(candidate);
            if (Files.isDirectory(parent) && !MEMORY_FILE_SYSTEMS.contains(Files.getFileStore(parent).type())) {
                return Files.createTempDirectory(parent, "pelloran-watched-");
            }
        }
        throw new IOException("no disk-backed folder for a temporary folder");
    }

    /**
     * Watches the folder (a new temporary one when null) until the JVM ends; returns the
     * process's exit status when it cannot.
     */
    public static int watch(Path folder, long userId) throws IOException, InterruptedException {
        String monitor = System.getProperty(MONITOR_PROPERTY);
        if (monitor == null || !Files.exists(Path.of(monitor))) {
            System.out.println("PelloranFSMonitor is not built yet: no folder is watched.");
            return 1;
        }
        if (!Files.isExecutable(Path.of(monitor))) {
            System.out.println(monitor + " may not be started by this user: no folder is watched.");
            return 1;
        }
        if (userId != 0 && !startsAsRoot(Path.of(monitor))) {
            System.out.println("The folder watch needs root: PelloranFSMonitor reads the kernel's file-system"
                    + " events, which only root may. Run the demo as root (sudo scripts/demo), or run"
                    + " the installed package's monitor as a member of its group.");
            return 1;
        }
        Path watched = folder != null ? folder : newTemporaryFolder();
        NativeLibraries.load("DirSentry");
        FolderWatcher.changes.setHook(change -> System.out.println(describe(change)));
        FolderWatcher.forceScans.setHook(id -> System.out.printf("%-9s folder %d%n", "rescan", id));
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            DirSentry.shutdown();
            wakeMonitor(watched);
            System.out.println("Asked the monitor to stop.");
        }));
        DirSentry.init(monitor, 0, "Demo");
        DirSentry.addFolder(watched.toString(), FOLDER_ID);
        System.out.println("Watching " + watched + " as folder " + FOLDER_ID
                + ". Change files in it; Ctrl-C stops.");
        Thread.currentThread().join();
        return 0;
    }

    /** Whether the program runs as root whoever starts it: set-user-id and owned by root. */
    private static boolean startsAsRoot(Path program) throws IOException {
        int mode = (Integer) Files.getAttribute(program, "unix:mode");
        int owner = (Integer) Files.getAttribute(program, "unix:uid");
        return owner == 0 && (mode & SET_USER_ID) != 0;
    }

    private static String describe(FolderWatcher.Change change) {
        String operation = change.operation() >= 0 && change.operation() < OPERATIONS.size()
                ? OPERATIONS.get(change.operation()) : "operation " + change.operation();
        StringBuilder line = new StringBuilder(String.format("%-9s folder %d  %s", operation,
                change.folderId(), change.path() == null ? "(no path)" : "\"" + change.path() + "\""));
        if (change.secondPath() != null) {
            line.append(" -> \"").append(change.secondPath()).append('"');
        }
        return line.toString();
    }

    // The monitor looks at its stop flag after each read of kernel events, and
    // the stop may arrive just after a read began: a few events in the watched
    // folder, a moment apart, let it see the stop soon.
    private static void wakeMonitor(Path folder) {
        try {
            for (int nudge = 0; nudge < 5 && monitorRuns(); ++nudge) {
                Files.delete(Files.createTempFile(folder, ".pelloran-stop", ""));
                Thread.sleep(200);
            }
        } catch (IOException | RuntimeException | InterruptedException ignored) {
            // Any other event on the machine stops it as well.
        }
    }

    private static boolean monitorRuns() {
        return ProcessHandle.current().children().anyMatch(
                p -> p.info().command().map(c -> c.endsWith("/PelloranFSMonitor")).orElse(false));
    }
}
