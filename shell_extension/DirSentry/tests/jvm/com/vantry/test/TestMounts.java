package com.vantry.test;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;

/** File systems that the monitor cannot watch, mounted for one test and undone on every path. */
public final class TestMounts {
    private static final Duration WAIT = Duration.ofSeconds(10);

    private TestMounts() {}

    /** A mount that is undone on close. */
    public interface Mount extends AutoCloseable {
        Path path();

        @Override
        void close() throws IOException;
    }

    /** A FUSE mount of {@code source} at {@code at}: bindfs in the foreground, a child of this process. */
    public static Mount bindfs(Path source, Path at) throws Exception {
        Process bindfs = new ProcessBuilder("bindfs", "-f", source.toString(), at.toString())
                .redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        Mount mount = new Mount() {
            @Override
            public Path path() {
                return at;
            }

            @Override
            public void close() throws IOException {
                try {
                    unmount(at);
                } finally {
                    bindfs.destroy();
                    try {
                        if (!bindfs.waitFor(5, java.util.concurrent.TimeUnit.SECONDS)) {
                            bindfs.destroyForcibly().waitFor();
                        }
                    } catch (InterruptedException e) {
                        bindfs.destroyForcibly();
                        Thread.currentThread().interrupt();
                    }
                }
            }
        };
        try {
            awaitMount(at, "fuse");
        } catch (Exception e) {
            mount.close();
            throw e;
        }
        return mount;
    }

    /** An overlay file system, without an exported index, at {@code at}; its layers beside it. */
    public static Mount overlay(Path layers, Path at) throws Exception {
        Path lower = Files.createDirectories(layers.resolve("lower"));
        Path upper = Files.createDirectories(layers.resolve("upper"));
        Path work = Files.createDirectories(layers.resolve("work"));
        run("mount", "-t", "overlay", "overlay", "-o",
                "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work, at.toString());
        return new Mount() {
            @Override
            public Path path() {
                return at;
            }

            @Override
            public void close() throws IOException {
                unmount(at);
            }
        };
    }

    private static void unmount(Path at) throws IOException {
        if (isMounted(at)) {
            run("umount", "-l", at.toString());
        }
    }

    private static void awaitMount(Path at, String typePrefix) throws Exception {
        long deadline = System.nanoTime() + WAIT.toNanos();
        while (!isMountedAs(at, typePrefix)) {
            if (System.nanoTime() > deadline) {
                throw new IllegalStateException(at + " was not mounted");
            }
            Thread.sleep(20);
        }
    }

    private static boolean isMounted(Path at) throws IOException {
        return isMountedAs(at, "");
    }

    /** Whether /proc/self/mountinfo lists a mount at {@code at} whose type begins so. */
    private static boolean isMountedAs(Path at, String typePrefix) throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/mountinfo"))) {
            List<String> fields = List.of(line.split(" "));
            int separator = fields.indexOf("-");
            if (fields.get(4).equals(at.toString()) && separator > 0
                    && fields.get(separator + 1).startsWith(typePrefix)) {
                return true;
            }
        }
        return false;
    }

    static void run(String... command) throws IOException {
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes());
        try {
            if (process.waitFor() != 0) {
                throw new IOException(String.join(" ", command) + " failed: " + output);
            }
        } catch (InterruptedException e) {
            process.destroyForcibly();
            Thread.currentThread().interrupt();
            throw new IOException(String.join(" ", command) + " interrupted", e);
        }
    }
}
