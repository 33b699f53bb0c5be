package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.os.PosixGlue;
import com.vantry.standin.NativeLibraries;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * executeWithElevatedPrivs in a real JVM run as root, with a recording program
 * in place of the installer tool; and, in a JVM of its own run as an
 * unprivileged user, the answers of polkit mocked on a private system bus.
 */
public final class PrivilegedLaunchTest {
    private static final Path RECORDER = Path.of(System.getProperty("pelloran.launch_recorder"));
    private static final int NOBODY = 65534;
    private static Path folder;
    private static int copies;

    /** A copy of the recorder in a folder of its own; it records beside itself. */
    private static Path recorder() throws Exception {
        Path copy = Files.createDirectories(folder.resolve(String.valueOf(copies++))).resolve("elevo");
        Files.copy(RECORDER, copy, StandardCopyOption.COPY_ATTRIBUTES);
        return copy;
    }

    private static Path beside(Path program, String suffix) {
        return program.resolveSibling(program.getFileName() + suffix);
    }

    private static void awaitFile(Path path) throws Exception {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(20);
        while (!Files.exists(path)) {
            Check.isTrue(System.nanoTime() < deadline, "waited in vain for " + path);
            Thread.sleep(10);
        }
    }

    private static List<String> recordedArguments(Path program) throws Exception {
        String bytes = new String(Files.readAllBytes(beside(program, ".args")), StandardCharsets.UTF_8);
        List<String> arguments = new ArrayList<>();
        int start = 0;
        for (int end; (end = bytes.indexOf('\0', start)) >= 0; start = end + 1) {
            arguments.add(bytes.substring(start, end));
        }
        return arguments;
    }

    record Arguments(String what, String[] values) {}

    /** This test class run in a JVM of its own, in the given mode, behind the given command prefix. */
    private static List<String> childJvm(List<String> prefix, String mode, Path program) {
        List<String> command = new ArrayList<>(prefix);
        command.addAll(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-Xcheck:jni",
                "-D" + NativeLibraries.DIRECTORY_PROPERTY + "=" + System.getProperty(NativeLibraries.DIRECTORY_PROPERTY),
                "-Dpelloran.launch_recorder=" + RECORDER,
                "-Dpelloran.scratch=" + System.getProperty("pelloran.scratch"),
                "-cp", System.getProperty("java.class.path"),
                PrivilegedLaunchTest.class.getName(), mode, program.toString()));
        return command;
    }

    /**
     * Runs the command; gives its standard error once it ended with status 0.
     * The error stream goes to a file: a program that the child starts keeps
     * a pipe open after the child has ended.
     */
    private static String runChild(ProcessBuilder builder) throws Exception {
        Path errors = Files.createTempFile(Path.of(System.getProperty("pelloran.scratch")), "child", ".log");
        try {
            Process child = builder.redirectOutput(ProcessBuilder.Redirect.INHERIT)
                    .redirectError(errors.toFile()).start();
            Check.isTrue(child.waitFor(60, TimeUnit.SECONDS), "the child JVM ends");
            String log = Files.readString(errors);
            Check.equal(0, child.exitValue(), "the child JVM's checks; its log: " + log);
            return log;
        } finally {
            Files.deleteIfExists(errors);
        }
    }

    private static void removeTree(Path root) throws Exception {
        try (var paths = Files.walk(root)) {
            paths.sorted(java.util.Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        }
    }

    private static int occurrences(String text, String part) {
        int count = 0;
        for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) {
            count++;
        }
        return count;
    }

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        NativeLibraries.load("PosixGlue");
        NativeLibraries.load("PolkitProbe");
        if (args.length == 2 && args[0].equals("unprivileged")) {
            runUnprivileged(Path.of(args[1]));
            return;
        }
        if (args.length == 2 && args[0].equals("no-temporary-files")) {
            runWithoutTemporaryFiles(Path.of(args[1]));
            return;
        }
        if (PosixGlue.getUID() != 0) {
            System.out.println("needs root");
            System.exit(77);
        }
        folder = Files.createTempDirectory("privileged-launch");
        TestRun run = new TestRun();

        // First: the JVM starts with TMPDIR naming a folder that does not exist.
        run.test("TMPDIR is moved to the temporary folder when no file can be made in it", () -> {
            String unusable = PosixGlue.getEnvironment("TMPDIR");
            Check.isTrue(unusable != null && !Files.exists(Path.of(unusable)), "TMPDIR starts unusable: " + unusable);
            Check.equal(false, DeskGlue.executeWithElevatedPrivs(folder.resolve("missing").toString(), new String[0]),
                    "a missing program");
            Check.equal("/tmp", PosixGlue.getEnvironment("TMPDIR"), "TMPDIR afterwards");
        });

        run.test("a usable TMPDIR is left as it is", () -> {
            PosixGlue.setEnvironment("TMPDIR", folder.toString());
            Check.equal(false, DeskGlue.executeWithElevatedPrivs(folder.resolve("missing").toString(), new String[0]),
                    "a missing program");
            Check.equal(folder.toString(), PosixGlue.getEnvironment("TMPDIR"), "TMPDIR afterwards");
        });

        run.table("the program starts as root with exactly the arguments given",
                List.of(new Arguments("none", new String[0]),
                        new Arguments("package", new String[] {"/Volumes/Disk/MacFUSE.pkg"}),
                        new Arguments("update", new String[] {"/tmp/with space/Pelloran update.dmg", "2.1.0"}),
                        new Arguments("empty and non-ASCII", new String[] {"", "Paket-ü.pkg", "-x"})),
                Arguments::what, c -> {
                    Path program = recorder();
                    // A listening socket of the JVM's, which the program must not keep.
                    try (java.net.ServerSocket listening = new java.net.ServerSocket(0)) {
                        Check.isTrue(listening.isBound(), "listening");
                        Check.equal(true, DeskGlue.executeWithElevatedPrivs(program.toString(), c.values()),
                                "started");
                    }
                    awaitFile(beside(program, ".record"));
                    // The launch returned while the program still runs: it waits for the release.
                    Check.isTrue(!Files.exists(beside(program, ".done")), "the program has not ended yet");
                    Check.equal(Arrays.asList(c.values()), recordedArguments(program), "arguments");
                    Check.equal(List.of("euid=0", "stdin=stream", "stdout-is-stdin=yes", "stdin-state=closed",
                                    "descriptors-above-2=none"),
                            Files.readAllLines(beside(program, ".record")), "what the program saw");
                    Files.createFile(beside(program, ".release"));
                    awaitFile(beside(program, ".done"));
                });

        run.test("a program that cannot start gives false", () -> {
            Path notExecutable = Files.writeString(folder.resolve("plain.txt"), "text");
            for (Path program : List.of(folder.resolve("missing"), folder, notExecutable)) {
                Check.equal(false, DeskGlue.executeWithElevatedPrivs(program.toString(), new String[] {"a"}),
                        program.toString());
            }
        });

        run.test("a null path, array or argument gives false and starts nothing", () -> {
            Path program = recorder();
            Check.equal(false, DeskGlue.executeWithElevatedPrivs(null, new String[0]), "null path");
            Check.equal(false, DeskGlue.executeWithElevatedPrivs(program.toString(), null), "null array");
            Check.equal(false, DeskGlue.executeWithElevatedPrivs(program.toString(), new String[] {"a", null}),
                    "null argument");
            Thread.sleep(200);
            Check.isTrue(!Files.exists(beside(program, ".args")), "nothing started");
        });

        // Granted by the mocked polkit, the start goes through pkexec, which asks
        // the machine's default system bus, where no polkit answers: pkexec
        // refuses, and so the launch is refused as well.
        run.table("an unprivileged caller gets true only when the program started as root",
                List.of("denied", "dismissed", "granted"), answer -> answer, answer -> {
                    String bus = PolkitProbe.start(answer);
                    Path program = recorder();
                    // The unprivileged JVM reaches its program through folders it may enter.
                    Files.setPosixFilePermissions(folder,
                            java.nio.file.attribute.PosixFilePermissions.fromString("rwxr-xr-x"));
                    ProcessBuilder child = new ProcessBuilder(childJvm(List.of("setpriv", "--reuid=" + NOBODY,
                            "--regid=" + NOBODY, "--clear-groups", "--"), "unprivileged", program));
                    int equals = bus.indexOf('=');
                    child.environment().put(bus.substring(0, equals), bus.substring(equals + 1));
                    String log = runChild(child);
                    Check.equal("org.freedesktop.policykit.exec", PolkitProbe.askedActions(), "asked of polkit");
                    Check.equal(1, occurrences(log, "AuthorizationCopyRights failed"), "logged: " + log);
                    Check.isTrue(!log.contains("Authorization not successful"), "no other failure logged: " + log);
                    Check.isTrue(!Files.exists(beside(program, ".args")), "nothing started");
                });

        run.test("with nowhere for temporary files it logs once, keeps the home folder and still starts", () -> {
            // A JVM of its own in a mount namespace whose /tmp cannot be written;
            // its contents stay visible, and the scratch folder stays writable
            // wherever the build lives.
            Path scratch = Files.createTempDirectory(Path.of(System.getProperty("pelloran.scratch")), "launch");
            Path program = scratch.resolve("elevo");
            Files.copy(RECORDER, program, StandardCopyOption.COPY_ATTRIBUTES);
            List<String> prefix = List.of("unshare", "--mount", "sh", "-c",
                    "mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp"
                            + " && mount --bind \"$1\" \"$1\" && mount -o remount,bind,rw \"$1\""
                            + " && shift && exec \"$@\"",
                    "sh", scratch.toString());
            if (new ProcessBuilder("unshare", "--mount", "true").start().waitFor() != 0) {
                System.out.println("no mount namespace here; not tested");
                return;
            }
            ProcessBuilder builder = new ProcessBuilder(childJvm(prefix, "no-temporary-files", program));
            builder.environment().put("TMPDIR", scratch.resolve("no-such-folder").toString());
            builder.environment().put("HOME", scratch.resolve("no-such-home").toString());
            String log = runChild(builder);
            Check.equal(1, occurrences(log, "Can't create tmp files at all!"), "logged once: " + log);
            Files.createFile(beside(program, ".release"));
            awaitFile(beside(program, ".done"));
            removeTree(scratch);
        });

        removeTree(folder);
        run.finish();
    }

    /** Inside a JVM that can make no temporary file, whose home folder does not exist either. */
    private static void runWithoutTemporaryFiles(Path program) {
        TestRun run = new TestRun();
        run.test("started all the same", () -> {
            String home = PosixGlue.getEnvironment("HOME");
            Check.equal(true, DeskGlue.executeWithElevatedPrivs(program.toString(), new String[] {"a"}), "result");
            Check.equal(home, PosixGlue.getEnvironment("TMPDIR"), "TMPDIR ends as the home folder");
            awaitFile(beside(program, ".args"));
            Check.equal(List.of("a"), recordedArguments(program), "arguments");
        });
        run.finish();
    }

    /** Inside the JVM run as an unprivileged user. */
    private static void runUnprivileged(Path program) {
        TestRun run = new TestRun();
        run.test("refused", () -> {
            Check.equal(NOBODY, PosixGlue.getUID(), "runs unprivileged");
            Check.equal(false, DeskGlue.executeWithElevatedPrivs(program.toString(), new String[] {"a"}),
                    "result");
        });
        run.finish();
    }
}
