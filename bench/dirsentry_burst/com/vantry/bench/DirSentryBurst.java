package com.vantry.bench;

import com.vantry.folderwatcher.DirSentry;
import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.standin.NativeLibraries;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Comparator;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.atomic.AtomicLong;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * End to end, as root: a burst of file creations in new nested directories inside a watched
 * folder, then a rename of every file, then the deletion of every file and directory, through
 * the real PelloranFSMonitor and libDirSentry into Java. For each phase it counts the
 * FWCallback calls for the files against the files, and the time from the first operation to
 * the last call; over the run, the ForceScan calls (the road's dropped-events records), the
 * peak memory and the CPU time per call of the JVM and of the monitor.
 *
 *   java -Dpelloran.library.dir=build/lib -Dpelloran.monitor=<PelloranFSMonitor>
 *        -cp build/server-standin/server-standin.jar:build/bench/dirsentry-burst.jar
 *        com.vantry.bench.DirSentryBurst [scratch folder on a disk] [directories] [files per directory]
 *
 * Reaper tests elsewhere on the machine kill every process named PelloranFSMonitor: give the
 * benchmark a copy of the monitor under another name.
 */
public final class DirSentryBurst {
    private static final Pattern FILE = Pattern.compile("/d\\d+/s/f\\d+");
    private static final Pattern MOVED = Pattern.compile("/d\\d+/s/f\\d+\\.moved");
    private static final long QUIET_NANOS = 10_000_000_000L;

    private DirSentryBurst() {}

    private interface Operations {
        void run() throws IOException;
    }

    public static void main(String[] args) throws Exception {
        Path scratch = Path.of(args.length > 0 ? args[0] : "/var/tmp");
        int directories = args.length > 1 ? Integer.parseInt(args[1]) : 1000;
        int filesPerDirectory = args.length > 2 ? Integer.parseInt(args[2]) : 200;
        long files = (long) directories * filesPerDirectory;

        Path root = Files.createTempDirectory(scratch, "dirsentry-burst");
        Path watched = Files.createDirectory(root.resolve("W"));
        AtomicLong[] byOperation = {new AtomicLong(), new AtomicLong(), new AtomicLong(), new AtomicLong()};
        AtomicLong allCalls = new AtomicLong();
        AtomicLong lastCall = new AtomicLong();
        FolderWatcher.changes.setHook(change -> {
            allCalls.incrementAndGet();
            lastCall.set(System.nanoTime());
            boolean file = change.folderId() == 1 && change.path() != null
                    && (FILE.matcher(change.path()).matches() || MOVED.matcher(change.path()).matches());
            if (file && change.operation() >= 0 && change.operation() < 4) {
                byOperation[change.operation()].incrementAndGet();
            }
        });

        NativeLibraries.load("DirSentry");
        String program = System.getProperty("pelloran.monitor");
        String programName = "/" + Path.of(program).getFileName();
        DirSentry.init(program, 0, "Bench");
        DirSentry.addFolder(watched.toString(), 1);
        awaitMonitor(watched);
        Optional<ProcessHandle> monitor = ProcessHandle.current().children()
                .filter(p -> p.info().command().map(c -> c.endsWith(programName)).orElse(false))
                .findFirst();
        long callsBefore = allCalls.get();
        int scansBefore = FolderWatcher.forceScans.calls().size();
        double monitorCpuBefore = monitor.map(DirSentryBurst::cpuSeconds).orElse(0.0);
        double jvmCpuBefore = cpuSeconds(ProcessHandle.current());

        System.out.printf("%-7s %8s %9s %10s %11s%n", "phase", "files", "seconds", "to last", "calls");
        boolean complete = true;
        complete &= phase("create", files, byOperation[0], lastCall, () -> {
            for (int d = 0; d < directories; d++) {
                Path directory = Files.createDirectories(watched.resolve("d" + d).resolve("s"));
                for (int f = 0; f < filesPerDirectory; f++) {
                    Files.createFile(directory.resolve("f" + f));
                }
            }
        });
        complete &= phase("rename", files, byOperation[3], lastCall, () -> {
            for (int d = 0; d < directories; d++) {
                Path directory = watched.resolve("d" + d).resolve("s");
                for (int f = 0; f < filesPerDirectory; f++) {
                    Files.move(directory.resolve("f" + f), directory.resolve("f" + f + ".moved"));
                }
            }
        });
        complete &= phase("delete", files, byOperation[1], lastCall, () -> {
            for (int d = 0; d < directories; d++) {
                Path directory = watched.resolve("d" + d).resolve("s");
                for (int f = 0; f < filesPerDirectory; f++) {
                    Files.delete(directory.resolve("f" + f + ".moved"));
                }
                Files.delete(directory);
                Files.delete(directory.getParent());
            }
        });

        long calls = allCalls.get() - callsBefore;
        int scans = FolderWatcher.forceScans.calls().size() - scansBefore;
        double monitorCpu = monitor.map(DirSentryBurst::cpuSeconds).orElse(0.0) - monitorCpuBefore;
        double jvmCpu = cpuSeconds(ProcessHandle.current()) - jvmCpuBefore;
        long monitorPeak = monitor.map(p -> peakKilobytes(Path.of("/proc", Long.toString(p.pid()), "status"))).orElse(-1L);
        long jvmPeak = peakKilobytes(Path.of("/proc/self/status"));
        DirSentry.shutdown();

        System.out.printf("files: %d in %d new directories%n", files, directories * 2);
        System.out.printf("FWCallback calls:     %d%n", calls);
        System.out.printf("ForceScan calls:      %d (dropped-events records on the road)%n", scans);
        System.out.printf("peak memory:          JVM %d MB, monitor %d MB%n", jvmPeak / 1024, monitorPeak / 1024);
        System.out.printf("CPU per call:         JVM %.2f us, monitor %.2f us%n",
                calls == 0 ? 0 : jvmCpu * 1e6 / calls, calls == 0 ? 0 : monitorCpu * 1e6 / calls);

        try (Stream<Path> paths = Files.walk(root)) {
            paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        }
        System.exit(complete ? 0 : 1);
    }

    /** Runs the operations, then waits until every file has its call or the calls stop coming. */
    private static boolean phase(String name, long files, AtomicLong counter, AtomicLong lastCall,
                                 Operations operations) throws Exception {
        long before = counter.get();
        long start = System.nanoTime();
        operations.run();
        long done = System.nanoTime();
        while (counter.get() - before < files && System.nanoTime() - Math.max(lastCall.get(), done) < QUIET_NANOS) {
            Thread.sleep(50);
        }
        long received = counter.get() - before;
        System.out.printf("%-7s %8d %8.2fs %9.2fs %11d (%d missing)%n", name, files, (done - start) / 1e9,
                (Math.max(lastCall.get(), done) - start) / 1e9, received, files - received);
        return received == files;
    }

    private static void awaitMonitor(Path folder) throws Exception {
        for (int probe = 0; FolderWatcher.changes.calls().isEmpty(); probe++) {
            if (probe == 60) {
                throw new IllegalStateException("the monitor reported nothing (not root?)");
            }
            Files.writeString(folder.resolve("probe" + probe), "");
            FolderWatcher.changes.awaitCalls(1, Duration.ofMillis(500));
        }
    }

    private static double cpuSeconds(ProcessHandle process) {
        return process.info().totalCpuDuration().map(d -> d.toNanos() / 1e9).orElse(0.0);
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
