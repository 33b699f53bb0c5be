package com.vantry.test;

import static com.vantry.test.Check.equal;
import static com.vantry.test.Check.isTrue;

import com.vantry.folderwatcher.DirSentry;
import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.folderwatcher.FolderWatcher.Change;
import com.vantry.standin.NativeLibraries;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.time.Duration;
import java.util.Comparator;
import java.util.List;
import java.util.Optional;
import java.util.stream.Stream;

/**
 * The whole road as root: the real PelloranFSMonitor, started by the bridge, reports real file
 * operations in folders that the Java stand-in registers. Exits 77 when not root.
 */
public final class DirSentryEndToEndTest {
    private static final Duration WAIT = Duration.ofSeconds(30);
    private static final long A = 1;
    private static final long B = 2;

    public static void main(String[] args) throws Exception {
        if ((Integer) Files.getAttribute(Path.of("/proc/self"), "unix:uid") != 0) {
            System.out.println("skipped: the monitor needs root");
            System.exit(77);
        }
        String monitor = System.getProperty("pelloran.monitor");
        Path root = Files.createTempDirectory(Path.of(System.getProperty("pelloran.scratch")), "end-to-end");
        Path a = Files.createDirectory(root.resolve("A"));
        Path b = Files.createDirectory(root.resolve("B"));
        Path outside = Files.createDirectory(root.resolve("outside"));

        NativeLibraries.load("DirSentry");
        TestRun run = new TestRun();
        try {
            equal(1, DirSentry.init(monitor, 0, "E2E"), "start");
            DirSentry.addFolder(a.toString(), A);
            DirSentry.addFolder(b.toString(), B);
            awaitMonitor(a);

            run.test("file operations reach Java in order", () -> {
                Path f = a.resolve("f.txt");
                Files.writeString(f, "one");
                Files.writeString(f, " two", StandardOpenOption.APPEND);
                Files.move(f, a.resolve("g.txt"));
                Files.move(a.resolve("g.txt"), outside.resolve("g.txt"));
                Files.move(outside.resolve("g.txt"), a.resolve("h.txt"));
                Files.move(a.resolve("h.txt"), b.resolve("h.txt"));
                Files.delete(b.resolve("h.txt"));
                // The kernel merges identical events on one file that wait to be read,
                // so the write and the append may come as one modification.
                equal(List.of(
                        new Change(0, A, "/f.txt", null),
                        new Change(2, A, "/f.txt", null),
                        new Change(3, A, "/f.txt", "/g.txt"),
                        new Change(1, A, "/g.txt", null),
                        new Change(0, A, "/h.txt", null),
                        new Change(3, A, "/h.txt", "/h.txt"),
                        new Change(1, B, "/h.txt", null)), Marker.withoutRepeats(untilMarker(a)), "calls");
            });

            run.test("removeFolder stops the calls of that folder", () -> {
                equal(1, DirSentry.removeFolder(B), "removeFolder");
                Files.writeString(b.resolve("unheard.txt"), "x");
                equal(List.of(), untilMarker(a), "calls");
            });

            run.test("shutdown then a file operation stops the monitor", () -> {
                Optional<ProcessHandle> process = monitorProcess();
                isTrue(process.isPresent(), "the monitor runs");
                equal(1, DirSentry.shutdown(), "shutdown");
                // The stop is seen at the first read after the notification
                // arrives; an event read before that only starts another read.
                long deadline = System.nanoTime() + WAIT.toNanos();
                for (int nudge = 0; process.get().isAlive() && System.nanoTime() < deadline; ++nudge) {
                    Files.writeString(outside.resolve("wake-" + nudge + ".txt"), "x");
                    process.get().onExit().completeOnTimeout(null, 1, java.util.concurrent.TimeUnit.SECONDS).get();
                }
                isTrue(!process.get().isAlive(), "the monitor ended");
            });
        } finally {
            DirSentry.shutdown();
            try (Stream<Path> paths = Files.walk(root)) {
                paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
            }
        }
        run.finish();
    }

    /** The monitor that the bridge started: a child of this process. */
    private static Optional<ProcessHandle> monitorProcess() {
        return ProcessHandle.current().children()
                .filter(p -> p.info().command().map(c -> c.endsWith("/PelloranFSMonitor")).orElse(false))
                .findFirst();
    }

    /** Waits until the monitor reports, then until its batches have settled, and forgets the calls. */
    private static void awaitMonitor(Path folder) throws Exception {
        long deadline = System.nanoTime() + WAIT.toNanos();
        for (int probe = 0; FolderWatcher.changes.calls().isEmpty(); probe++) {
            if (System.nanoTime() > deadline) {
                throw new AssertionError("the monitor reported nothing");
            }
            Files.writeString(folder.resolve("probe" + probe), "");
            FolderWatcher.changes.awaitCalls(1, Duration.ofMillis(500));
        }
        untilMarker(folder);
        FolderWatcher.changes.clear();
    }

    private static List<Change> untilMarker(Path folder) throws Exception {
        return Marker.callsBefore(folder, A);
    }
}
