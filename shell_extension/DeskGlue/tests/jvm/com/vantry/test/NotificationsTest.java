package com.vantry.test;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;

/**
 * Registration, posting and clicks of desktop notifications: each scenario
 * runs in a JVM of its own over an applications folder of its own; its log
 * lines and the requests that its clicks make are checked here.
 */
public final class NotificationsTest {
    private NotificationsTest() {}

    private static final String PLIST_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            + "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

    /** An application bundle; a null identifier writes no Info.plist. */
    private static void app(Path applications, String name, String identifier, boolean framework,
            boolean frameworkCode, boolean icon) throws IOException {
        Path contents = Files.createDirectories(applications.resolve(name + ".app").resolve("Contents"));
        if (identifier != null) {
            Files.writeString(contents.resolve("Info.plist"), PLIST_HEAD
                    + "<plist version=\"1.0\"><dict>\n"
                    + "<key>CFBundleName</key><string>" + name + "</string>\n"
                    + "<key>CFBundleIdentifier</key><string>" + identifier + "</string>\n"
                    + "</dict></plist>\n");
        }
        if (framework) {
            Path growl = Files.createDirectories(contents.resolve("Frameworks").resolve("Growl.framework"));
            if (frameworkCode) {
                Files.writeString(growl.resolve("Growl"), "framework code");
            }
        }
        if (icon) {
            Path resources = Files.createDirectories(contents.resolve("Resources"));
            Files.write(resources.resolve("icon.icns"), new byte[] {'i', 'c', 'n', 's', 0, 0, 0, 8});
        }
    }

    private record Scenario(String name, List<String> expectedLog) {}

    public static void main(String[] args) throws Exception {
        Path root = Files.createTempDirectory("notifications-test");
        byte[] notUtf8 = {(byte) 0xff, (byte) 0xfe, 'x'};
        try (LocalHttpServer server = new LocalHttpServer(
                Map.of("/clicked", new LocalHttpServer.Reply(200, notUtf8)))) {
            String callbackUrl = server.url("/clicked?id=7&name=Copied%20files");
            TestRun run = new TestRun();

            String registering = "java: Registering Growl with Identifier: com.vantry.";
            List<Scenario> scenarios = List.of(
                    new Scenario("by-identifier",
                            // The clicks on "No link", "Empty link" and the one without texts.
                            List.of(registering + "Pelloran",
                                    "Pelloran: Empty click context, skipping",
                                    "Pelloran: Empty click context, skipping",
                                    "Pelloran: Empty click context, skipping")),
                    new Scenario("by-path",
                            List.of(registering + "Pelloran", "java: Can't find Pelloran by identifier")),
                    new Scenario("no-bundle",
                            List.of(registering + "Pelloran",
                                    "java: Can't find Pelloran by identifier",
                                    "java: Bundle not found, not using growl",
                                    "Pelloran: Registering Growl with Identifier: com.vantry.Pelloran",
                                    "Pelloran: Can't find Pelloran by identifier",
                                    "Pelloran: Bundle not found, not using growl")),
                    new Scenario("no-framework",
                            List.of(registering + "Bare",
                                    "java: Cannot find growl.framework",
                                    "Bare: Registering Growl with Identifier: com.vantry.Hollow",
                                    "Bare: Cannot find growl.framework")),
                    new Scenario("repeated",
                            List.of(registering + "Pelloran",
                                    "Pelloran: Registering Growl with Identifier: com.vantry.Missing",
                                    "Pelloran: Can't find Missing by identifier",
                                    "Pelloran: Bundle not found, not using growl",
                                    "Missing: Registering Growl with Identifier: com.vantry.Second")),
                    // No name: the names show "(null)", and the process keeps its own.
                    new Scenario("null-name",
                            List.of(registering + "(null)",
                                    "java: Can't find (null) by identifier",
                                    "java: Bundle not found, not using growl",
                                    registering + "(null)",
                                    "java: Can't find (null) by identifier",
                                    "java: Bundle not found, not using growl")),
                    new Scenario("icon-fifo",
                            List.of(registering + "Pelloran", "java: Can't find Pelloran by identifier")),
                    new Scenario("hostile-server",
                            List.of(registering + "Pelloran",
                                    "Pelloran: Refused the signal org.freedesktop.Notifications.ActionInvoked:"
                                            + " its values are (s), not (us)")));

            Path byIdentifier = root.resolve("by-identifier");
            app(byIdentifier, "Pelloran", "com.vantry.Pelloran", true, true, true);
            app(byIdentifier, "Unrelated", "com.example.Unrelated", true, true, true);
            Path byPath = root.resolve("by-path");
            app(byPath, "Pelloran", "org.example.Other", true, true, true);
            Files.createDirectories(root.resolve("no-bundle"));
            Path noFramework = root.resolve("no-framework");
            app(noFramework, "Bare", "com.vantry.Bare", false, false, true);
            app(noFramework, "Hollow", "com.vantry.Hollow", true, false, true);
            Path repeated = root.resolve("repeated");
            app(repeated, "Pelloran", "com.vantry.Pelloran", true, true, false);
            app(repeated, "Second", "com.vantry.Second", true, true, false);
            Files.createDirectories(root.resolve("null-name"));
            app(root.resolve("hostile-server"), "Pelloran", "com.vantry.Pelloran", true, true, false);
            Path iconFifo = root.resolve("icon-fifo");
            // Found by its path, so its icon is read from the fixed path without a test.
            app(iconFifo, "Pelloran", "org.example.Other", true, true, false);
            Path icon = Files.createDirectories(iconFifo.resolve("Pelloran.app/Contents/Resources")).resolve("icon.icns");
            Check.equal(0, new ProcessBuilder("mkfifo", icon.toString()).inheritIO().start().waitFor(), "mkfifo");

            Map<String, ChildJvm.Invocation> invocations = new LinkedHashMap<>();
            for (Scenario scenario : scenarios) {
                invocations.put(scenario.name(), new ChildJvm.Invocation(NotificationScenarios.class,
                        Map.of("PELLORAN_APPLICATIONS_DIR", root.resolve(scenario.name()).toString()),
                        List.of(scenario.name(), callbackUrl)));
            }
            Map<String, ChildJvm.Result> results = ChildJvm.runAll(invocations);
            for (Scenario scenario : scenarios) {
                run.test(scenario.name(), () -> {
                    ChildJvm.Result result = results.get(scenario.name());
                    Check.notNull(result, "child JVM ran");
                    Check.equal(0, result.status(), "scenario status; its output:\n" + result.err());
                    Check.equal(scenario.expectedLog(), result.logLines(), "log lines");
                });
            }
            run.test("postings that show nothing make no request", () -> Check.equal(
                    List.of(), server.requests(), "requests"));
            deleteTree(root);
            run.finish();
        }
    }

    private static void deleteTree(Path root) throws IOException {
        try (Stream<Path> paths = Files.walk(root)) {
            paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        }
    }
}
