package com.vantry.test;

import static com.vantry.test.Check.equal;
import static com.vantry.test.Check.isNull;
import static com.vantry.test.Check.isTrue;

import com.vantry.os.PosixGlue;
import com.vantry.standin.NativeLibraries;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.List;
import java.util.function.Supplier;
import java.util.stream.Stream;

public final class PosixGlueTest {
    private static Path root;
    private static int folders;

    /** A new empty folder for one case. */
    private static Path fresh() throws IOException {
        return Files.createDirectory(root.resolve("case" + folders++));
    }

    /** What a case finds at the link path before the call. */
    private enum Existing {
        NOTHING, LINK, DANGLING_LINK, FILE, DIRECTORY, LINK_TO_DIRECTORY;

        /** Puts this at {@code path}; links point at {@code folder}/old. */
        void create(Path folder, Path path) throws IOException {
            switch (this) {
                case NOTHING -> {}
                case LINK -> Files.createSymbolicLink(path, Files.writeString(folder.resolve("old"), "old"));
                case DANGLING_LINK -> Files.createSymbolicLink(path, folder.resolve("gone"));
                case FILE -> Files.writeString(path, "file content");
                case DIRECTORY -> Files.createDirectory(path);
                case LINK_TO_DIRECTORY -> Files.createSymbolicLink(path, Files.createDirectory(folder.resolve("dir")));
            }
        }
    }

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("PosixGlue");
        root = Files.createTempDirectory("posix-glue-test");
        TestRun run = new TestRun();
        try {
            processIds(run);
            environment(run);
            symlinks(run);
            diskSpace(run);
            nullArguments(run);
            copy(run);
            LoginName.test(run);
        } finally {
            try (Stream<Path> paths = Files.walk(root)) {
                paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
            }
        }
        run.finish();
    }

    private static void processIds(TestRun run) {
        run.test("getProcessID is this process", () ->
                equal(ProcessHandle.current().pid(), (long) PosixGlue.getProcessID(), "pid"));
        run.test("getUID is the real user id", () -> {
            // "Uid:" real, effective, saved, file-system
            String uidLine = Files.readAllLines(Path.of("/proc/self/status")).stream()
                    .filter(line -> line.startsWith("Uid:")).findFirst().orElseThrow();
            equal((int) Long.parseLong(uidLine.split("\\s+")[1]), PosixGlue.getUID(), "uid");
        });
    }

    private static void environment(TestRun run) {
        run.test("getEnvironment reads the process environment", () -> {
            equal(System.getenv("PATH"), PosixGlue.getEnvironment("PATH"), "PATH");
            isNull(PosixGlue.getEnvironment("PELLORAN_TEST_NEVER_SET"), "unset variable");
        });
        run.test("setEnvironment sets, replaces and with null removes", () -> {
            String name = "PELLORAN_TEST_VARIABLE";
            PosixGlue.setEnvironment(name, "first");
            equal("first", PosixGlue.getEnvironment(name), "set");
            PosixGlue.setEnvironment(name, "caf\u00e9 \u65e5\u672c");
            equal("caf\u00e9 \u65e5\u672c", PosixGlue.getEnvironment(name), "replaced, non-ASCII");
            PosixGlue.setEnvironment(name, "");
            equal("", PosixGlue.getEnvironment(name), "empty is a value");
            PosixGlue.setEnvironment(name, null);
            isNull(PosixGlue.getEnvironment(name), "removed");
            PosixGlue.setEnvironment(name, null);
            isNull(PosixGlue.getEnvironment(name), "removing twice");
        });
    }

    private static void symlinks(TestRun run) {
        List<Existing> all = List.of(Existing.values());

        run.table("isSymlink", all, Existing::name, existing -> {
            Path folder = fresh();
            Path path = folder.resolve("path");
            existing.create(folder, path);
            equal(Files.isSymbolicLink(path), PosixGlue.isSymlink(path.toString()), "isSymlink");
        });

        run.table("deleteSymlink removes links only", all, Existing::name, existing -> {
            Path folder = fresh();
            Path path = folder.resolve("path");
            existing.create(folder, path);
            boolean wasLink = Files.isSymbolicLink(path);
            boolean existed = Files.exists(path, LinkOption.NOFOLLOW_LINKS);
            equal(wasLink, PosixGlue.deleteSymlink(path.toString()), "result");
            equal(existed && !wasLink, Files.exists(path, LinkOption.NOFOLLOW_LINKS), "still there");
            if (existing == Existing.LINK) {
                isTrue(Files.exists(folder.resolve("old")), "the link's target stays");
            }
        });

        run.table("resolveSymlink gives the stored target or null", all, Existing::name, existing -> {
            Path folder = fresh();
            Path path = folder.resolve("path");
            existing.create(folder, path);
            String expected = Files.isSymbolicLink(path) ? Files.readSymbolicLink(path).toString() : null;
            equal(expected, PosixGlue.resolveSymlink(path.toString()), "target");
        });

        record Target(String name, String text) {}
        run.table("resolveSymlink keeps the target text unchanged", List.of(
                new Target("relative", "../elsewhere/./x"),
                new Target("non-ASCII", "caf\u00e9/\u65e5\u672c"),
                new Target("longest Linux stores", "a/".repeat(2047) + "b")),
                Target::name, target -> {
                    Path link = fresh().resolve("link");
                    Files.createSymbolicLink(link, Path.of(target.text()));
                    equal(target.text(), PosixGlue.resolveSymlink(link.toString()), "target");
                });

        run.test("resolveSymlink of a target that is not modified UTF-8 gives a string", () -> {
            // Java writes the supplementary character as 4-byte UTF-8.
            Path link = fresh().resolve("link");
            Files.createSymbolicLink(link, Path.of("\uD83D\uDE00"));
            Check.notNull(PosixGlue.resolveSymlink(link.toString()), "target");
        });

        createSymlink(run);
    }

    private static void createSymlink(TestRun run) {
        record Row(Existing existing, boolean replace, boolean result) {}
        run.table("createSymlink", List.of(
                new Row(Existing.NOTHING, false, true),
                new Row(Existing.LINK, false, false),
                new Row(Existing.DANGLING_LINK, false, false),
                new Row(Existing.LINK, true, true),
                new Row(Existing.DANGLING_LINK, true, true),
                new Row(Existing.LINK_TO_DIRECTORY, true, true),
                new Row(Existing.NOTHING, true, false),
                new Row(Existing.FILE, false, false),
                new Row(Existing.FILE, true, false),
                new Row(Existing.DIRECTORY, false, false),
                new Row(Existing.DIRECTORY, true, false)),
                row -> row.existing() + (row.replace() ? ", replace" : ", keep"), row -> {
                    Path folder = fresh();
                    Path path = folder.resolve("path");
                    row.existing().create(folder, path);
                    String before = describe(path);
                    String target = "../new-target";
                    equal(row.result(), PosixGlue.createSymlink(target, path.toString(), row.replace()), "result");
                    equal(row.result() ? "link to " + target : before, describe(path), "at the link path");
                });

        run.test("createSymlink twice without replace keeps the first link", () -> {
            Path link = fresh().resolve("link");
            equal(true, PosixGlue.createSymlink("first", link.toString(), false), "first call");
            equal(false, PosixGlue.createSymlink("first", link.toString(), false), "second call");
            equal("link to first", describe(link), "at the link path");
        });
    }

    /** What lies at a path, with its content, without following a link. */
    private static String describe(Path path) throws IOException {
        if (Files.isSymbolicLink(path)) {
            return "link to " + Files.readSymbolicLink(path);
        }
        if (Files.isDirectory(path)) {
            return "directory";
        }
        if (Files.isRegularFile(path)) {
            return "file: " + Files.readString(path, StandardCharsets.UTF_8);
        }
        return "nothing";
    }

    private static void diskSpace(TestRun run) {
        run.test("disk space of the file system that holds a path", () -> {
            File folder = fresh().toFile();
            long total = PosixGlue.getTotalDiskSpace(folder.getPath());
            long free = PosixGlue.getFreeDiskSpace(folder.getPath());
            // Java's own figures come from statvfs of the same file system.
            equal(folder.getTotalSpace(), total, "total");
            long usable = folder.getUsableSpace();
            isTrue(Math.abs(usable - free) < 256L << 20, "free " + free + " near Java's usable " + usable);
            isTrue(free > 0 && free <= total, "0 < free " + free + " <= total " + total);
        });
        run.test("disk space of a missing path is 0", () -> {
            String missing = root.resolve("no/such/path").toString();
            equal(0L, PosixGlue.getTotalDiskSpace(missing), "total");
            equal(0L, PosixGlue.getFreeDiskSpace(missing), "free");
        });
    }

    private static void nullArguments(TestRun run) {
        record Call(String name, Supplier<Object> call, Object failure) {}
        String existing = root.toString();
        String unused = root.resolve("never-created").toString();
        run.table("null string argument gives the failure value and no exception", List.of(
                new Call("getEnvironment", () -> PosixGlue.getEnvironment(null), null),
                new Call("setEnvironment name", () -> { PosixGlue.setEnvironment(null, "x"); return null; }, null),
                new Call("setEnvironment both", () -> { PosixGlue.setEnvironment(null, null); return null; }, null),
                new Call("resolveSymlink", () -> PosixGlue.resolveSymlink(null), null),
                new Call("isSymlink", () -> PosixGlue.isSymlink(null), false),
                new Call("deleteSymlink", () -> PosixGlue.deleteSymlink(null), false),
                new Call("createSymlink target", () -> PosixGlue.createSymlink(null, unused, false), false),
                new Call("createSymlink link path", () -> PosixGlue.createSymlink(existing, null, false), false),
                new Call("createSymlink link path, replace", () -> PosixGlue.createSymlink(existing, null, true), false),
                new Call("getTotalDiskSpace", () -> PosixGlue.getTotalDiskSpace(null), 0L),
                new Call("getFreeDiskSpace", () -> PosixGlue.getFreeDiskSpace(null), 0L),
                new Call("copy", () -> PosixGlue.copy(null, null), false)),
                Call::name, call -> {
                    equal(call.failure(), call.call().get(), call.name());
                    isTrue(!Files.exists(Path.of(unused), LinkOption.NOFOLLOW_LINKS), "nothing created");
                });
    }

    private static void copy(TestRun run) {
        run.test("copy copies nothing and gives false", () -> {
            Path folder = fresh();
            Path source = Files.writeString(folder.resolve("source"), "content");
            Path destination = folder.resolve("destination");
            equal(false, PosixGlue.copy(source.toString(), destination.toString()), "result");
            isTrue(!Files.exists(destination), "no copy made");
        });
    }
}
