package com.vantry.test;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Proxy discovery under a table of proxy environments and desktop settings,
 * each in a JVM of its own with a GSettings store of its own, with PAC
 * scripts served by a local HTTP server or read from files.
 */
public final class ProxyDiscoveryTest {
    private ProxyDiscoveryTest() {}

    private static final String TARGET = "http://www.example.com/index.html";

    private static final String PAC = "function FindProxyForURL(url, host) {\n"
            + "  if (host == 'www.example.com' && url == '" + TARGET + "')\n"
            + "    return 'PROXY a:1; SOCKS b:2; DIRECT';\n"
            + "  return 'DIRECT';\n"
            + "}\n";

    private static final String LOOPING = "function FindProxyForURL(url, host) { while (true) {} }";

    /**
     * The environment's proxy variables, the desktop's proxy settings as the
     * lines of a GSettings key file (none: nothing set), the URLs asked for,
     * and one expected line per URL.
     */
    private record Case(String name, Map<String, String> environment, String desktop, List<String> urls,
            List<String> expected) {}

    private static Case of(String name, Map<String, String> environment, String... expected) {
        return new Case(name, environment, null, List.of(TARGET), List.of(expected));
    }

    private static Case desktop(String name, String keyFile, Map<String, String> environment, String... expected) {
        return new Case(name, environment, keyFile, List.of(TARGET), List.of(expected));
    }

    /** A key file's group of manual proxy settings. */
    private static String manual(String kind, String host, int port) {
        return "[system/proxy/" + kind + "]\nhost='" + host + "'\nport=" + port + "\n";
    }

    public static void main(String[] args) throws Exception {
        Map<String, LocalHttpServer.Reply> replies = Map.of(
                "/proxy.pac", reply(PAC),
                "/direct.pac", reply("function FindProxyForURL(url, host) { return 'DIRECT'; }"),
                "/broken.pac", reply("function FindProxyForURL(url, host) { return 'PROXY a:1'; "),
                "/latin1.pac", new LocalHttpServer.Reply(200, new byte[] {'/', '/', (byte) 0xe9, '\n'}),
                "/looping.pac", reply(LOOPING));
        Path scratch = Files.createTempDirectory("proxy-discovery");
        try (LocalHttpServer server = new LocalHttpServer(replies)) {
            String pac = server.url("/proxy.pac");
            Path pacFile = scratch.resolve("my proxy.pac");
            Files.writeString(pacFile, PAC);
            String filePac = "file://" + scratch + "/my%20proxy.pac";
            String manualMode = "[system/proxy]\nmode='manual'\n";
            List<Case> cases = List.of(
                    of("nothing configured", Map.of(), "="),
                    of("http and https", Map.of("http_proxy", "http://web:8080/", "https_proxy", "secure:443"),
                            "=web:8080 secure:443"),
                    of("every kind, in the fixed order", Map.of(
                                    "rtsp_proxy", "rtsp:554",
                                    "ftp_proxy", "ftp://files:2121",
                                    "https_proxy", "https://secure:443",
                                    "all_proxy", "socks5://user:secret@socks:1080",
                                    "http_proxy", "web:8080"),
                            "=web:8080 socks:1080 secure:443 files:2121 rtsp:554"),
                    of("socks on, ftp off", Map.of("all_proxy", "socks:1080", "ftp_proxy", ""), "=socks:1080"),
                    of("upper-case names, never HTTP_PROXY", Map.of(
                                    "HTTP_PROXY", "ignored:1", "HTTPS_PROXY", "secure:443", "ALL_PROXY", "socks:1080"),
                            "=socks:1080 secure:443"),
                    of("enabled without port or host", Map.of("http_proxy", "http://web", "https_proxy", "http://:443"),
                            "="),
                    of("script after the manual proxies", Map.of("http_proxy", "web:8080", "auto_proxy", pac),
                            "=web:8080 a:1 b:2"),
                    of("the same proxy twice", Map.of("http_proxy", "a:1", "auto_proxy", pac), "=a:1 a:1 b:2"),
                    of("script with a direct connection only",
                            Map.of("http_proxy", "web:8080", "auto_proxy", server.url("/direct.pac")), "=web:8080"),
                    of("broken script", Map.of("http_proxy", "web:8080", "auto_proxy", server.url("/broken.pac")),
                            "=web:8080"),
                    of("script that is not UTF-8",
                            Map.of("http_proxy", "web:8080", "auto_proxy", server.url("/latin1.pac")), "=web:8080"),
                    of("script missing on the server",
                            Map.of("http_proxy", "web:8080", "auto_proxy", server.url("/missing.pac")), "=web:8080"),
                    of("unreachable script", Map.of("http_proxy", "web:8080", "auto_proxy", "http://127.0.0.1:1/proxy.pac"),
                            "=web:8080"),
                    of("script URL that is not a URL", Map.of("http_proxy", "web:8080", "auto_proxy", "no url"),
                            "=web:8080"),
                    of("script that never ends", Map.of("http_proxy", "web:8080", "auto_proxy", server.url("/looping.pac")),
                            "=web:8080"),
                    of("script in a file", Map.of("http_proxy", "web:8080", "auto_proxy", filePac), "=web:8080 a:1 b:2"),
                    of("script in a FIFO", Map.of("http_proxy", "web:8080", "auto_proxy", "file://" + fifo(scratch)),
                            "=web:8080"),
                    new Case("the script sees the target URL", Map.of("auto_proxy", pac), null,
                            List.of(TARGET, "http://other.example/", "https://www.example.com/index.html"),
                            List.of("=a:1 b:2", "=", "=")),
                    new Case("targets that are URLs without a host", Map.of("http_proxy", "web:8080"), null,
                            List.of("example.com", "mailto:x@y", "/index.html?a=b#c"),
                            List.of("=web:8080", "=web:8080", "=web:8080")),
                    new Case("no target URL", Map.of("http_proxy", "web:8080"), null,
                            List.of("<null>", "not a url", "", "<lone surrogate>", "a#b#c", "%zz"),
                            List.of("null", "null", "null", "null", "null", "null")),
                    desktop("desktop manual proxies before the environment", manualMode
                                    + manual("ftp", "files", 2121) + manual("https", "secure", 443)
                                    + manual("socks", "socks", 1080) + manual("http", "web", 8080),
                            Map.of("http_proxy", "ignored:1", "auto_proxy", pac),
                            "=web:8080 socks:1080 secure:443 files:2121"),
                    desktop("desktop manual proxies without host or port", manualMode
                                    + manual("http", "", 8080) + manual("https", "secure", 0)
                                    + manual("socks", "2001:db8::1", 1080),
                            Map.of(), "=[2001:db8::1]:1080"),
                    desktop("desktop mode none, chosen", "[system/proxy]\nmode='none'\n"
                                    + manual("http", "web", 8080),
                            Map.of("http_proxy", "ignored:1"), "="),
                    desktop("desktop proxies never chosen", manual("http", "ignored", 1),
                            Map.of("http_proxy", "web:8080"), "=web:8080"),
                    desktop("desktop automatic configuration", "[system/proxy]\nmode='auto'\nautoconfig-url='" + pac
                                    + "'\n" + manual("http", "ignored", 1),
                            Map.of("http_proxy", "ignored:1"), "=a:1 b:2"),
                    desktop("desktop automatic configuration from a file", "[system/proxy]\nmode='auto'\n"
                                    + "autoconfig-url='" + filePac + "'\n", Map.of(), "=a:1 b:2"),
                    desktop("desktop automatic configuration without a URL", "[system/proxy]\nmode='auto'\n",
                            Map.of("http_proxy", "ignored:1"), "="),
                    desktop("no desktop schemas installed", manualMode + manual("http", "ignored", 1),
                            Map.of("http_proxy", "web:8080", "XDG_DATA_DIRS", scratch.resolve("no-schemas").toString()),
                            "=web:8080"));

            Map<String, ChildJvm.Invocation> invocations = new LinkedHashMap<>();
            for (Case testCase : cases) {
                Path home = Files.createDirectory(scratch.resolve("config-" + invocations.size()));
                if (testCase.desktop() != null) {
                    Path keyFile = home.resolve("glib-2.0/settings/keyfile");
                    Files.createDirectories(keyFile.getParent());
                    Files.writeString(keyFile, testCase.desktop());
                }
                invocations.put(testCase.name(), new ChildJvm.Invocation(
                        ProxyLookup.class, environment(testCase.environment(), home), testCase.urls()));
            }
            Map<String, ChildJvm.Result> results = ChildJvm.runAll(invocations);
            TestRun run = new TestRun();
            run.table("findProxySettings", cases, Case::name, testCase -> {
                ChildJvm.Result result = results.get(testCase.name());
                Check.notNull(result, "child JVM ran");
                Check.equal(0, result.status(), "status; its output:\n" + result.err());
                Check.equal(testCase.expected(), result.outLines(), "proxies");
                // Where bubblewrap cannot run (some containers), scripts run
                // under plain limits, and the log says so once.
                Check.equal(List.of(), result.logLines().stream()
                        .filter(line -> !line.contains("Bubblewrap (/usr/bin/bwrap) cannot run here")).toList(),
                        "log lines");
            });
            run.finish();
        } finally {
            try (var paths = Files.walk(scratch)) {
                paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
            }
        }
    }

    private static String fifo(Path folder) throws IOException, InterruptedException {
        Path fifo = folder.resolve("fifo.pac");
        Check.equal(0, new ProcessBuilder("mkfifo", fifo.toString()).start().waitFor(), "mkfifo");
        return fifo.toString();
    }

    private static LocalHttpServer.Reply reply(String text) {
        return new LocalHttpServer.Reply(200, text.getBytes(StandardCharsets.UTF_8));
    }

    /**
     * Only the case's proxy variables, and desktop settings in a key file of
     * the case's own; the script server is reached directly.
     */
    private static Map<String, String> environment(Map<String, String> proxies, Path configHome) {
        Map<String, String> environment = new HashMap<>();
        for (String name : List.of("http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "rtsp_proxy", "auto_proxy",
                "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "RTSP_PROXY", "AUTO_PROXY")) {
            environment.put(name, null);
        }
        environment.put("no_proxy", "127.0.0.1");
        environment.put("GSETTINGS_BACKEND", "keyfile");
        environment.put("XDG_CONFIG_HOME", configHome.toString());
        environment.putAll(proxies);
        return environment;
    }
}
