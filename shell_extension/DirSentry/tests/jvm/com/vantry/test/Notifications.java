package com.vantry.test;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;

/**
 * Posts and observes distributed notifications through the platform's command-line tools,
 * whose paths come from the system properties pelloran.post_notification and
 * pelloran.observe_notifications. The tools inherit this JVM's PELLORAN_NOTIFICATION_DIR, so
 * each test stays in its own namespace.
 */
public final class Notifications {
    private Notifications() {}

    /** Posts a notification with a JSON payload (or none) and waits until it is handed over. */
    public static void post(String name, String json) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of(tool("pelloran.post_notification"), name));
        if (json != null) {
            command.add(json);
        }
        Process poster = new ProcessBuilder(command).inheritIO().start();
        if (!poster.waitFor(20, TimeUnit.SECONDS)) {
            poster.destroyForcibly();
            throw new AssertionError("post_notification did not finish");
        }
        if (poster.exitValue() != 0) {
            throw new AssertionError("post_notification failed: " + poster.exitValue());
        }
    }

    /** Posts one qk_event batch. */
    public static void postEvents(String... events) throws IOException, InterruptedException {
        post("qk_event", "{\"events\":[" + String.join(",", events) + "]}");
    }

    /** One event dictionary; null values are left out. */
    public static String event(String type, String path, String secondPath, String vnodeType) {
        Map<String, String> fields = new TreeMap<>();
        fields.put("type", type);
        fields.put("path", path);
        fields.put("second_path", secondPath);
        fields.put("vnode_type", vnodeType);
        StringBuilder json = new StringBuilder("{");
        fields.forEach((key, value) -> {
            if (value != null) {
                json.append(json.length() > 1 ? "," : "").append(quote(key)).append(':').append(quote(value));
            }
        });
        return json.append('}').toString();
    }

    /** A JSON string; every code unit outside printable ASCII as an escape, so surrogate pairs survive. */
    public static String quote(String text) {
        StringBuilder json = new StringBuilder("\"");
        for (char unit : text.toCharArray()) {
            if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
                json.append(unit);
            } else {
                json.append(String.format("\\u%04x", (int) unit));
            }
        }
        return json.append('"').toString();
    }

    /** An observer process that collects every notification of one name as a JSON line. */
    public static final class Observer implements AutoCloseable {
        private final Process process;
        private final List<String> lines = new ArrayList<>();

        public Observer(String name) throws IOException {
            process = new ProcessBuilder(tool("pelloran.observe_notifications"), name)
                    .redirectError(ProcessBuilder.Redirect.PIPE).start();
            BufferedReader errors = new BufferedReader(
                    new InputStreamReader(process.getErrorStream(), StandardCharsets.UTF_8));
            String ready = errors.readLine();
            if (ready == null || !ready.startsWith("observing")) {
                throw new AssertionError("observer did not start: " + ready);
            }
            Thread reader = new Thread(() -> {
                try (BufferedReader out = new BufferedReader(
                        new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
                    for (String line; (line = out.readLine()) != null; ) {
                        synchronized (lines) {
                            lines.add(line);
                            lines.notifyAll();
                        }
                    }
                } catch (IOException ignored) {
                    // The process has ended.
                }
            });
            reader.setDaemon(true);
            reader.start();
        }

        /** Waits until at least {@code count} lines have arrived or the time-out passes. */
        public List<String> await(int count, Duration timeout) throws InterruptedException {
            long deadline = System.nanoTime() + timeout.toNanos();
            synchronized (lines) {
                while (lines.size() < count && System.nanoTime() < deadline) {
                    lines.wait(Math.max(1, (deadline - System.nanoTime()) / 1_000_000));
                }
                return List.copyOf(lines);
            }
        }

        @Override
        public void close() {
            process.destroy();
        }
    }

    private static String tool(String property) {
        String path = System.getProperty(property);
        if (path == null) {
            throw new IllegalStateException("set -D" + property);
        }
        return path;
    }

    /** Waits for a condition, polling; true when it held before the time-out. */
    public static boolean eventually(Duration timeout, java.util.function.BooleanSupplier condition)
            throws InterruptedException {
        long deadline = System.nanoTime() + timeout.toNanos();
        while (!condition.getAsBoolean()) {
            if (System.nanoTime() > deadline) {
                return false;
            }
            Thread.sleep(20);
        }
        return true;
    }
}
