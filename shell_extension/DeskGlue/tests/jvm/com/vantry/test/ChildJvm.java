package com.vantry.test;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * A JVM of its own for a test case that needs its own environment or a fresh
 * library state: the same class path and properties, a main class and
 * arguments, and the environment changed as given.
 */
final class ChildJvm {
    /** What the child printed, its log lines and how it ended. */
    record Result(int status, String out, String err) {
        /** The texts of the log lines (time, process name[pid], text), in order, with the process name. */
        List<String> logLines() {
            List<String> lines = new ArrayList<>();
            for (String line : err.split("\n")) {
                Matcher matcher = LOG_LINE.matcher(line);
                if (matcher.matches()) {
                    lines.add(matcher.group(1) + ": " + matcher.group(2));
                }
            }
            return lines;
        }

        List<String> outLines() {
            return out.isEmpty() ? List.of() : List.of(out.split("\n"));
        }
    }

    private static final Pattern LOG_LINE = Pattern.compile("^\\S+ \\S+ (.*)\\[\\d+\\] (.*)$");

    /** Children that run at once, so that a table of them does not starve the tests beside it. */
    static final int AT_ONCE = 3;

    private ChildJvm() {}

    /** One child to run: the main class, the environment changes and the arguments. */
    record Invocation(Class<?> main, Map<String, String> environment, List<String> arguments) {}

    /** Runs the children, {@link #AT_ONCE} at a time; the results by name. */
    static Map<String, Result> runAll(Map<String, Invocation> invocations) throws InterruptedException {
        ExecutorService pool = Executors.newFixedThreadPool(AT_ONCE);
        Map<String, Future<Result>> running = new LinkedHashMap<>();
        invocations.forEach((name, invocation) -> running.put(name, pool.submit(() -> run(
                invocation.main(), invocation.environment(), invocation.arguments().toArray(String[]::new)))));
        pool.shutdown();
        Map<String, Result> results = new LinkedHashMap<>();
        for (Map.Entry<String, Future<Result>> entry : running.entrySet()) {
            try {
                results.put(entry.getKey(), entry.getValue().get());
            } catch (ExecutionException failure) {
                throw new AssertionError(entry.getKey() + ": " + failure.getCause(), failure.getCause());
            }
        }
        return results;
    }

    /** Runs the child; a null value in the environment removes that variable. */
    static Result run(Class<?> main, Map<String, String> environment, String... arguments)
            throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of(
                Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Xcheck:jni",
                // A short-lived JVM: one GC thread and no optimising compiler keep
                // several of them beside the other tests cheap.
                "-XX:+UseSerialGC",
                "-XX:TieredStopAtLevel=1",
                "-Dpelloran.library.dir=" + System.getProperty("pelloran.library.dir"),
                "-cp", System.getProperty("java.class.path"),
                main.getName()));
        command.addAll(List.of(arguments));
        ProcessBuilder builder = new ProcessBuilder(command);
        environment.forEach((name, value) -> {
            if (value == null) {
                builder.environment().remove(name);
            } else {
                builder.environment().put(name, value);
            }
        });
        Process process = builder.start();
        process.getOutputStream().close();
        CompletableFuture<String> out = CompletableFuture.supplyAsync(() -> read(process.getInputStream()));
        CompletableFuture<String> err = CompletableFuture.supplyAsync(() -> read(process.getErrorStream()));
        if (!process.waitFor(60, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new AssertionError(main.getSimpleName() + " " + String.join(" ", arguments) + ": timed out");
        }
        return new Result(process.exitValue(), out.join(), err.join());
    }

    private static String read(java.io.InputStream stream) {
        try (stream) {
            return new String(stream.readAllBytes(), StandardCharsets.UTF_8);
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }
}
