package com.vantry.test;

import static com.vantry.test.Check.equal;
import static com.vantry.test.Check.isTrue;

import com.vantry.folderwatcher.DirSentry;
import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.folderwatcher.FolderWatcher.Change;
import com.vantry.standin.NativeLibraries;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;

/**
 * Folders on file systems that the monitor cannot watch (a FUSE mount by bindfs, an overlay
 * file system) are watched by the bridge itself and reach Java as the monitor's road would
 * report them. No monitor runs here: every call comes from the bridge's own watches. As root
 * (mounts); exits 77 otherwise.
 */
public final class DirSentryOwnWatchesTest {
    private static final Duration QUIET = Duration.ofSeconds(1);

    /** One file system under test, with the ids of its two registered folders. */
    private record Fs(String name, Path root, long a, long b) {
        Path folderA() {
            return root.resolve("A");
        }

        Path folderB() {
            return root.resolve("B");
        }

        Path outside() {
            return root.resolve("outside");
        }
    }

    public static void main(String[] args) throws Exception {
        if ((Integer) Files.getAttribute(Path.of("/proc/self"), "unix:uid") != 0) {
            System.out.println("skipped: mounting needs root");
            System.exit(77);
        }
        Path scratch = Files.createTempDirectory(Path.of(System.getProperty("pelloran.scratch")), "own-watches");
        Path fuseSource = Files.createDirectory(scratch.resolve("fuse-source"));
        Path fuseAt = Files.createDirectory(scratch.resolve("fuse"));
        Path overlayAt = Files.createDirectory(scratch.resolve("overlay"));
        Path covered = Files.createDirectory(scratch.resolve("covered"));

        NativeLibraries.load("DirSentry");
        TestRun run = new TestRun();
        try (TestMounts.Mount fuse = TestMounts.bindfs(fuseSource, fuseAt);
                TestMounts.Mount overlay = TestMounts.overlay(scratch.resolve("layers"), overlayAt)) {
            List<Fs> systems = List.of(new Fs("FUSE", fuse.path(), 1, 2), new Fs("overlayfs", overlay.path(), 11, 12));
            equal(1, DirSentry.init(scratch.resolve("no-monitor").toString(), 0, "Own"), "start");
            for (Fs fs : systems) {
                for (Path folder : List.of(fs.folderA(), fs.folderB(), fs.outside())) {
                    Files.createDirectory(folder);
                }
                DirSentry.addFolder(fs.folderA().toString(), fs.a());
                DirSentry.addFolder(fs.folderB().toString(), fs.b());
            }
            Fs first = systems.get(0);

            run.table("file operations reach Java in order", systems, Fs::name, fs -> {
                Path a = fs.folderA();
                Path b = fs.folderB();
                Path f = a.resolve("f.txt");
                Files.writeString(f, "one");
                Files.writeString(f, " two", StandardOpenOption.APPEND);
                Files.move(f, a.resolve("g.txt"));
                Files.move(a.resolve("g.txt"), fs.outside().resolve("g.txt"));
                Files.move(fs.outside().resolve("g.txt"), a.resolve("h.txt"));
                Files.move(a.resolve("h.txt"), b.resolve("h.txt"));
                Files.delete(b.resolve("h.txt"));
                equal(List.of(
                        new Change(0, fs.a(), "/f.txt", null),
                        new Change(2, fs.a(), "/f.txt", null),
                        new Change(3, fs.a(), "/f.txt", "/g.txt"),
                        new Change(1, fs.a(), "/g.txt", null),
                        new Change(0, fs.a(), "/h.txt", null),
                        new Change(3, fs.a(), "/h.txt", "/h.txt"),
                        new Change(1, fs.b(), "/h.txt", null)),
                        Marker.withoutRepeats(Marker.callsBefore(a, fs.a())), "calls");
            });

            run.table("a moved folder's descendants keep their paths", systems, Fs::name, fs -> {
                Path a = fs.folderA();
                Files.createDirectories(a.resolve("d").resolve("e"));
                Marker.callsBefore(a, fs.a());
                Files.move(a.resolve("d"), a.resolve("z"));
                Files.createFile(a.resolve("z").resolve("e").resolve("f"));
                Files.move(a.resolve("z"), fs.outside().resolve("z"));
                Files.createFile(fs.outside().resolve("z").resolve("e").resolve("unheard"));
                equal(List.of(
                        new Change(3, fs.a(), "/d", "/z"),
                        new Change(0, fs.a(), "/z/e/f", null),
                        new Change(1, fs.a(), "/z", null)), Marker.callsBefore(a, fs.a()), "calls");
            });

            run.table("every file of a tree made in a burst is reported, or the folder rescanned",
                    systems, Fs::name, fs -> {
                Path a = fs.folderA();
                Set<String> made = new HashSet<>();
                for (int d = 0; d < 20; d++) {
                    Path directory = Files.createDirectories(a.resolve("t" + d).resolve("s"));
                    for (int f = 0; f < 50; f++) {
                        Files.createFile(directory.resolve("f" + f));
                        made.add("/t" + d + "/s/f" + f);
                    }
                }
                Set<String> created = new HashSet<>();
                for (Change call : Marker.callsBefore(a, fs.a())) {
                    if (call.operation() == 0 && call.folderId() == fs.a()) {
                        created.add(call.path());
                    }
                }
                made.removeAll(created);
                isTrue(made.isEmpty() || FolderWatcher.forceScans.calls().contains(fs.a()),
                        made.size() + " files unreported and no rescan");
            });

            run.table("removeFolder stops the calls of that folder", systems, Fs::name, fs -> {
                equal(1, DirSentry.removeFolder(fs.b()), "removeFolder");
                Files.writeString(fs.folderB().resolve("unheard.txt"), "x");
                equal(List.of(), Marker.callsBefore(fs.folderA(), fs.a()), "calls");
            });

            run.test("a folder that the monitor covers is left to the monitor's road", () -> {
                DirSentry.addFolder(covered.toString(), 21);
                Files.writeString(covered.resolve("monitor-only.txt"), "x");
                equal(List.of(), Marker.callsBefore(first.folderA(), first.a()), "calls");
            });

            run.test("one inotify descriptor serves the bridge", () -> {
                equal(1L, inotifyDescriptors(), "inotify descriptors");
            });

            run.test("the stop removes every watch and the descriptor", () -> {
                equal(1, DirSentry.shutdown(), "shutdown");
                long deadline = System.nanoTime() + Duration.ofSeconds(10).toNanos();
                while (inotifyDescriptors() > 0 && System.nanoTime() < deadline) {
                    Thread.sleep(20);
                }
                equal(0L, inotifyDescriptors(), "inotify descriptors");
                Files.createFile(first.folderA().resolve("after-stop"));
                equal(List.of(), FolderWatcher.changes.awaitCalls(1, QUIET), "calls");
            });

            run.test("a new start watches the registered folders again", () -> {
                equal(1, DirSentry.init(scratch.resolve("no-monitor").toString(), 0, "Own"), "start");
                Files.createFile(first.folderA().resolve("again"));
                equal(List.of(new Change(0, first.a(), "/again", null)),
                        Marker.callsBefore(first.folderA(), first.a()), "calls");
            });

            run.test("past the user's watch limit the folder is rescanned and the log names the limit", () -> {
                Path limited = Files.createDirectory(fuse.path().resolve("limited"));
                for (int d = 0; d < 6; d++) {
                    Files.createDirectories(limited.resolve("n" + d).resolve("deeper"));
                }
                List<String> command = new ArrayList<>(List.of("unshare", "--user", "--map-root-user", "--",
                        Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-Xcheck:jni",
                        "-Dpelloran.library.dir=" + System.getProperty("pelloran.library.dir"),
                        "-cp", System.getProperty("java.class.path"),
                        WatchLimitChild.class.getName(), limited.toString(), "3"));
                Path log = scratch.resolve("limit-child.log");
                Path out = scratch.resolve("limit-child.out");
                Process child = new ProcessBuilder(command).redirectError(log.toFile()).redirectOutput(out.toFile())
                        .start();
                try {
                    isTrue(child.waitFor(60, java.util.concurrent.TimeUnit.SECONDS), "the child ended");
                } finally {
                    child.destroyForcibly().waitFor();
                }
                String output = Files.readString(out);
                String errors = Files.readString(log);
                equal(0, child.exitValue(), "child status; output: " + output + " log: " + errors);
                isTrue(output.contains("scans after registration: [5"), output);
                isTrue(output.contains("burst unreported: 0") || output.contains("burst scans: [5"), output);
                isTrue(errors.contains("user.max_inotify_watches = 3"), errors);
            });
        } finally {
            DirSentry.shutdown();
            try (Stream<Path> paths = Files.walk(scratch)) {
                paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            }
        }
        run.finish();
    }

    /** The inotify descriptors open in this process. */
    private static long inotifyDescriptors() throws Exception {
        try (Stream<Path> fds = Files.list(Path.of("/proc/self/fd"))) {
            return fds.filter(fd -> {
                try {
                    return Files.readSymbolicLink(fd).toString().equals("anon_inode:inotify");
                } catch (Exception gone) {
                    return false;
                }
            }).count();
        }
    }
}
