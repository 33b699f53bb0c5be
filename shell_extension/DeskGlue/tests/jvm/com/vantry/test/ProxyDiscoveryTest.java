package com.vantry.test;

import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Proxy discovery under a table of proxy environments, each in a JVM of its
 * own, with PAC scripts served by a local HTTP server.
 */
public final class ProxyDiscoveryTest {
    private ProxyDiscoveryTest() {}

    private static final String TARGET = "http://www.example.com/index.html";

    private static final String PAC = "function FindProxyForURL(url, host) {\n"
            + "  if (host == 'www.example.com' && url == '" + TARGET + "')\n"
            + "    return 'PROXY a:1; SOCKS b:2; DIRECT';\n"
            + "  return 'DIRECT';\n"
            + "}\n";

    /** The environment's proxy variables, the URLs asked for, and one expected line per URL. */
    private record Case(String name, Map<String, String> environment, List<String> urls, List<String> expected) {}

    private static Case of(String name, Map<String, String> environment, String... expected) {
        return new Case(name, environment, List.of(TARGET), List.of(expected));
    }

    public static void main(String[] args) throws Exception {
        Map<String, LocalHttpServer.Reply> replies = Map.of(
                "/proxy.pac", reply(PAC),
                "/direct.pac", reply("function FindProxyForURL(url, host) { return 'DIRECT'; }"),
                "/broken.pac", reply("function FindProxyForURL(url, host) { return 'PROXY a:1'; "),
                "/latin1.pac", new LocalHttpServer.Reply(200, new byte[] {'/', '/', (byte) 0xe9, '\n'}));
        try (LocalHttpServer server = new LocalHttpServer(replies)) {
            String pac = server.url("/proxy.pac");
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
                    new Case("the script sees the target URL", Map.of("auto_proxy", pac),
                            List.of(TARGET, "http://other.example/", "https://www.example.com/index.html"),
                            List.of("=a:1 b:2", "=", "=")),
                    new Case("no target URL", Map.of("http_proxy", "web:8080"),
                            List.of("<null>", "not a url", "", "\uD800"), List.of("null", "null", "null", "null")));

            Map<String, ChildJvm.Invocation> invocations = new LinkedHashMap<>();
            for (Case testCase : cases) {
                invocations.put(testCase.name(), new ChildJvm.Invocation(
                        ProxyLookup.class, environment(testCase.environment()), testCase.urls()));
            }
            Map<String, ChildJvm.Result> results = ChildJvm.runAll(invocations);
            TestRun run = new TestRun();
            run.table("findProxySettings", cases, Case::name, testCase -> {
                ChildJvm.Result result = results.get(testCase.name());
                Check.notNull(result, "child JVM ran");
                Check.equal(0, result.status(), "status; its output:\n" + result.err());
                Check.equal(testCase.expected(), result.outLines(), "proxies");
                Check.equal(List.of(), result.logLines(), "log lines");
            });
            run.finish();
        }
    }

    private static LocalHttpServer.Reply reply(String text) {
        return new LocalHttpServer.Reply(200, text.getBytes(StandardCharsets.UTF_8));
    }

    /** Only the case's proxy variables; the script server is reached directly. */
    private static Map<String, String> environment(Map<String, String> proxies) {
        Map<String, String> environment = new HashMap<>();
        for (String name : List.of("http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "rtsp_proxy", "auto_proxy",
                "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "RTSP_PROXY", "AUTO_PROXY")) {
            environment.put(name, null);
        }
        environment.put("no_proxy", "127.0.0.1");
        environment.putAll(proxies);
        return environment;
    }
}
