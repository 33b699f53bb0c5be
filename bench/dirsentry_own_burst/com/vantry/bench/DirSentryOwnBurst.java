package com.vantry.bench;

import com.vantry.folderwatcher.DirSentry;
import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.standin.NativeLibraries;
import com.vantry.test.TestMounts;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicLong;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * As root: a burst of file creations in new folders on a FUSE mount (bindfs), watched once by
 * libDirSentry's own watches (no monitor runs; the monitor cannot watch FUSE) and once by
 * {@code inotifywait -m -r} on the same burst in a fresh folder. For each it counts the files
 * whose creation was reported, and for libDirSentry the ForceScan calls, which cover the files
 * it did not report.
 *
 *   java -Dpelloran.library.dir=build/lib
 *        -cp build/server-standin/server-standin.jar:build/bench/dirsentry-own-burst.jar
 *        com.vantry.bench.DirSentryOwnBurst [scratch folder on a disk] [folders] [files per folder]
 */
public final class DirSentryOwnBurst {
    private static final Pattern FILE = Pattern.compile("/d\\d+/f\\d+");
    private static final long QUIET_NANOS = 5_000_000_000L;

    private DirSentryOwnBurst() {}

    public static void main(String[] args) throws Exception {
        Path scratch = Path.of(args.length > 0 ? args[0] : "/var/tmp");
        int folders = args.length > 1 ? Integer.parseInt(args[1]) : 200;
        int filesPerFolder = args.length > 2 ? Integer.parseInt(args[2]) : 100;
        long files = (long) folders * filesPerFolder;

        Path root = Files.createTempDirectory(scratch, "dirsentry-own-burst");
        Path source = Files.createDirectory(root.resolve("source"));
        try (TestMounts.Mount fuse = TestMounts.bindfs(source, Files.createDirectory(root.resolve("fuse")))) {
            System.out.printf("%d files in %d new folders on FUSE%n", files, folders);
            bridge(Files.createDirectory(fuse.path().resolve("bridge")), folders, filesPerFolder, files);
            inotifywait(Files.createDirectory(fuse.path().resolve("inotifywait")), folders, filesPerFolder, files);
        } finally {
            try (Stream<Path> paths = Files.walk(root)) {
                paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
            }
        }
        System.exit(0);
    }

    private static void bridge(Path watched, int folders, int filesPerFolder, long files) throws Exception {
        Set<String> seen = ConcurrentHashMap.newKeySet();
        AtomicLong lastCall = new AtomicLong(System.nanoTime());
        FolderWatcher.changes.setHook(change -> {
            lastCall.set(System.nanoTime());
            if (change.operation() == 0 && change.folderId() == 1 && change.path() != null
                    && FILE.matcher(change.path()).matches()) {
                seen.add(change.path());
            }
        });
        NativeLibraries.load("DirSentry");
        DirSentry.init(watched.resolve("no-monitor").toString(), 0, "Bench");
        DirSentry.addFolder(watched.toString(), 1);
        int scansBefore = FolderWatcher.forceScans.calls().size();
        long start = System.nanoTime();
        burst(watched, folders, filesPerFolder);
        long done = System.nanoTime();
        awaitQuiet(() -> seen.size() >= files, lastCall, done);
        int scans = FolderWatcher.forceScans.calls().size() - scansBefore;
        DirSentry.shutdown();
        System.out.printf("libDirSentry: burst %.2fs, last call %.2fs; creates seen %d, not seen %d, "
                + "ForceScan calls %d (%s)%n", (done - start) / 1e9, (lastCall.get() - start) / 1e9,
                seen.size(), files - seen.size(), scans,
                seen.size() == files ? "nothing to cover" : scans > 0 ? "covering the rest" : "SILENT LOSS");
    }

    private static void inotifywait(Path watched, int folders, int filesPerFolder, long files) throws Exception {
        Process process = new ProcessBuilder("inotifywait", "-m", "-r", "--format", "%e %w%f",
                watched.toString()).start();
        try {
            BufferedReader errors = new BufferedReader(new InputStreamReader(process.getErrorStream()));
            for (String line; (line = errors.readLine()) != null && !line.contains("Watches established");) {
                // its start-up lines
            }
            Set<String> seen = ConcurrentHashMap.newKeySet();
            AtomicLong lastLine = new AtomicLong(System.nanoTime());
            String prefix = watched.toString();
            Thread reader = new Thread(() -> {
                try (BufferedReader lines = new BufferedReader(new InputStreamReader(process.getInputStream()))) {
                    for (String line; (line = lines.readLine()) != null;) {
                        lastLine.set(System.nanoTime());
                        if (!line.startsWith("CREATE ")) {
                            continue;
                        }
                        String path = line.substring("CREATE ".length());
                        String relative = path.startsWith(prefix) ? path.substring(prefix.length()) : path;
                        if (FILE.matcher(relative).matches()) {
                            seen.add(relative);
                        }
                    }
                } catch (IOException ended) {
                    // the process was stopped
                }
            });
            reader.start();
            long start = System.nanoTime();
            burst(watched, folders, filesPerFolder);
            long done = System.nanoTime();
            awaitQuiet(() -> seen.size() >= files, lastLine, done);
            System.out.printf("inotifywait -m -r: burst %.2fs; creates seen %d, not seen %d (%.1f%%), "
                    + "no rescan signal%n", (done - start) / 1e9, seen.size(), files - seen.size(),
                    100.0 * (files - seen.size()) / files);
        } finally {
            process.destroy();
            process.waitFor();
        }
    }

    private static void burst(Path watched, int folders, int filesPerFolder) throws IOException {
        for (int d = 0; d < folders; d++) {
            Path folder = Files.createDirectory(watched.resolve("d" + d));
            for (int f = 0; f < filesPerFolder; f++) {
                Files.createFile(folder.resolve("f" + f));
            }
        }
    }

    private interface Done {
        boolean test();
    }

    private static void awaitQuiet(Done done, AtomicLong last, long burstEnd) throws InterruptedException {
        while (!done.test() && System.nanoTime() - Math.max(last.get(), burstEnd) < QUIET_NANOS) {
            Thread.sleep(50);
        }
    }
}
