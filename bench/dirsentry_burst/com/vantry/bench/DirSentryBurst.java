package com.vantry.bench;

import com.vantry.folderwatcher.DirSentry;
import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.standin.NativeLibraries;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * End to end, as root: a burst of file creations in new nested directories inside a watched
 * folder, through the real PelloranFSMonitor and libDirSentry into Java. Counts the FWCallback
 * created calls for the files against the files created, the time from the first operation to
 * the last call, and the peak memory of the JVM and of the monitor.
 *
 *   java -Dpelloran.library.dir=build/lib -Dpelloran.monitor=<PelloranFSMonitor>
 *        -cp build/server-standin/server-standin.jar:build/bench/dirsentry-burst.jar
 *        com.vantry.bench.DirSentryBurst [scratch folder on a disk] [directories] [files per directory]
 */
public final class DirSentryBurst {
    private static final Pattern FILE = Pattern.compile("/d\\d+/s/f\\d+");
    private static final long QUIET_NANOS = 10_000_000_000L;

    private DirSentryBurst() {}

    public static void main(String[] args) throws Exception {
        Path scratch = Path.of(args.length > 0 ? args[0] : "/var/tmp");
        int directories = args.length > 1 ? Integer.parseInt(args[1]) : 1000;
        int filesPerDirectory = args.length > 2 ? Integer.parseInt(args[2]) : 100;
        long files = (long) directories * filesPerDirectory;

        Path root = Files.createTempDirectory(scratch, "dirsentry-burst");
        Path watched = Files.createDirectory(root.resolve("W"));
        AtomicLong created = new AtomicLong();
        AtomicLong lastCall = new AtomicLong();
        FolderWatcher.changes.setHook(change -> {
            if (change.operation() == 0 && change.folderId() == 1 && FILE.matcher(change.path()).matches()) {
                created.incrementAndGet();
                lastCall.set(System.nanoTime());
            }
        });

        NativeLibraries.load("DirSentry");
        DirSentry.init(System.getProperty("pelloran.monitor"), 0, "Bench");
        DirSentry.addFolder(watched.toString(), 1);
        awaitMonitor(watched);

        long start = System.nanoTime();
        for (int d = 0; d < directories; d++) {
            Path directory = Files.createDirectories(watched.resolve("d" + d).resolve("s"));
            for (int f = 0; f < filesPerDirectory; f++) {
                Files.createFile(directory.resolve("f" + f));
            }
        }
        long operationsDone = System.nanoTime();
        while (created.get() < files && System.nanoTime() - Math.max(lastCall.get(), operationsDone) < QUIET_NANOS) {
            Thread.sleep(50);
        }
        long monitorPeak = ProcessHandle.current().children()
                .filter(p -> p.info().command().map(c -> c.endsWith("/PelloranFSMonitor")).orElse(false))
                .mapToLong(p -> peakKilobytes(Path.of("/proc", Long.toString(p.pid()), "status")))
                .max().orElse(-1);
        long jvmPeak = peakKilobytes(Path.of("/proc/self/status"));
        DirSentry.shutdown();

        System.out.printf("files created:              %d in %d new directories%n", files, directories * 2);
        System.out.printf("created calls received:     %d (%d missing)%n", created.get(), files - created.get());
        System.out.printf("creations took:             %.2f s%n", (operationsDone - start) / 1e9);
        System.out.printf("first operation to last call: %.2f s%n", (lastCall.get() - start) / 1e9);
        System.out.printf("peak memory: JVM %d MB, monitor %d MB%n", jvmPeak / 1024, monitorPeak / 1024);

        try (Stream<Path> paths = Files.walk(root)) {
            paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        }
        System.exit(created.get() == files ? 0 : 1);
    }

    private static void awaitMonitor(Path folder) throws Exception {
        for (int probe = 0; FolderWatcher.changes.calls().isEmpty(); probe++) {
            if (probe == 60) {
                throw new IllegalStateException("the monitor reported nothing (not root?)");
            }
            Files.writeString(folder.resolve("probe" + probe), "");
            FolderWatcher.changes.awaitCalls(1, java.time.Duration.ofMillis(500));
        }
    }

    /** VmHWM of a process, in kilobytes; -1 when it cannot be read. */
    private static long peakKilobytes(Path status) {
        try {
            List<String> lines = Files.readAllLines(status);
            return lines.stream().filter(line -> line.startsWith("VmHWM:"))
                    .mapToLong(line -> Long.parseLong(line.replaceAll("\\D", ""))).findFirst().orElse(-1);
        } catch (IOException e) {
            return -1;
        }
    }
}
