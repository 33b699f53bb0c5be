package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/** getProcessPIDForName in a real JVM, against copies of a small program started under known names. */
public final class ProcessLookupTest {
    private static final Path PROGRAM = Path.of(System.getProperty("pelloran.named_child"));
    private static final List<Process> started = new ArrayList<>();
    private static Path folder;

    /** A name unique to this JVM, `length` bytes long, ending with `last`. */
    private static String name(int length, char last) {
        StringBuilder stem = new StringBuilder("jl" + ProcessHandle.current().pid());
        while (stem.length() < length - 1) {
            stem.append('x');
        }
        return stem.append(last).toString();
    }

    /** A copy of the program under the name, running until this JVM ends it. */
    private static Process start(String name) throws Exception {
        Path copy = Files.createDirectories(folder.resolve(String.valueOf(started.size()))).resolve(name);
        Files.copy(PROGRAM, copy, StandardCopyOption.COPY_ATTRIBUTES);
        Process process = new ProcessBuilder(copy.toString()).start();
        started.add(process);
        return process;
    }

    /** The lookup's answer once it is the expected one, or after five seconds. */
    private static int lookUp(String name, long expected) throws Exception {
        long deadline = System.nanoTime() + 5_000_000_000L;
        int found;
        while ((found = DeskGlue.getProcessPIDForName(name)) != expected && System.nanoTime() < deadline) {
            Thread.sleep(20);
        }
        return found;
    }

    private static void stopAll() throws Exception {
        for (Process process : started) {
            process.destroyForcibly().waitFor();
        }
        started.clear();
    }

    record Named(String what, String name) {}

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        folder = Files.createTempDirectory("process-lookup");
        TestRun run = new TestRun();

        run.table("a process started under the name is found",
                List.of(new Named("15 bytes", name(15, 'a')),
                        new Named("16 bytes", name(16, 'a')),
                        new Named("non-ASCII", "prozeß-" + ProcessHandle.current().pid())),
                Named::what, c -> {
                    Process process = start(c.name());
                    try {
                        Check.equal((int) process.pid(), lookUp(c.name(), process.pid()), c.name());
                    } finally {
                        stopAll();
                    }
                });

        run.test("a 17-byte name finds the process named after its first 16 bytes", () -> {
            Process process = start(name(17, 'a'));
            try {
                Check.equal((int) process.pid(), lookUp(name(17, 'a'), process.pid()), "its own name");
                Check.equal((int) process.pid(), DeskGlue.getProcessPIDForName(name(17, 'b')), "another 17-byte name");
                Check.equal(-1, DeskGlue.getProcessPIDForName(name(17, 'a').substring(0, 15)), "15 bytes of it");
            } finally {
                stopAll();
            }
        });

        run.test("two processes of one name give -1", () -> {
            Process first = start(name(14, 'd'));
            try {
                Check.equal((int) first.pid(), lookUp(name(14, 'd'), first.pid()), "one of them");
                start(name(14, 'd'));
                Check.equal(-1, lookUp(name(14, 'd'), -1), "two of them");
            } finally {
                stopAll();
            }
        });

        run.table("no single process gives -1",
                java.util.Arrays.asList(new Named("null", null),
                        new Named("a name nobody bears", name(15, 'n')),
                        new Named("empty", "")),
                Named::what, c -> Check.equal(-1, DeskGlue.getProcessPIDForName(c.name()), c.what()));

        try (Stream<Path> paths = Files.walk(folder)) {
            paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        }
        run.finish();
    }
}
