package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import java.util.List;
import java.util.Map;

/**
 * One notification scenario in a JVM of its own (fresh library state, its own
 * applications folder); NotificationsTest checks its log lines and requests.
 * Arguments: the scenario's name, then a callback URL.
 */
public final class NotificationScenarios {
    private NotificationScenarios() {}

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        NativeLibraries.load("NotifierProbe");
        NotifierProbe.startServer();
        String callbackUrl = args[1];
        TestRun run = new TestRun();
        run.test(args[0], () -> {
            switch (args[0]) {
                case "by-identifier" -> byIdentifier(callbackUrl);
                case "by-path" -> byPath();
                case "no-bundle" -> noBundle(callbackUrl);
                case "no-framework" -> noFramework(callbackUrl);
                case "repeated" -> repeated(callbackUrl);
                case "null-name" -> nullName();
                case "icon-fifo" -> iconFifo();
                case "hostile-server" -> hostileServer();
                default -> throw new AssertionError("no scenario " + args[0]);
            }
        });
        run.finish();
    }

    private static String[] registrationOf(String name) {
        return new String[] {
            "TicketVersion=1",
            "AllNotifications=[" + name + " Notification]",
            "DefaultNotifications=[" + name + " Notification]",
            "ApplicationId=com.vantry." + name,
            "ApplicationName=" + name
        };
    }

    /** A Notify call as NotifierProbe shows it: always with a default action. */
    private static String notifyCall(String summary, String body) {
        return "'Pelloran' | '" + summary + "' | '" + body + "' | ['default', 'Open'] | -1 | no icon";
    }

    private static void awaitRequests(LocalHttpServer server, int count) throws InterruptedException {
        long deadline = System.nanoTime() + 20_000_000_000L;
        while (server.requests().size() < count && System.nanoTime() < deadline) {
            Thread.sleep(10);
        }
    }

    private static void byIdentifier(String unused) throws Exception {
        byte[] notUtf8 = {(byte) 0xff, (byte) 0xfe, 'x'};
        try (LocalHttpServer server = new LocalHttpServer(
                Map.of("/clicked", new LocalHttpServer.Reply(200, notUtf8)))) {
            byIdentifier(server, server.url("/clicked?id=7&name=Copied%20files"));
        }
    }

    private static void byIdentifier(LocalHttpServer server, String callbackUrl) throws Exception {
        DeskGlue.registerWithGrowl("Pelloran");
        Check.equal(registrationOf("Pelloran"), NotifierProbe.registration(), "registration");
        Check.equal(new String[] {"Pelloran", "com.vantry.Pelloran", "icon"}, NotifierProbe.delegate(), "delegate");

        String title = "Copied \uD83C\uDF89";
        DeskGlue.notifyUser(title, "3 files", callbackUrl, "Pelloran");
        DeskGlue.notifyUser("No link", "d", null, "Pelloran");
        DeskGlue.notifyUser("Empty link", "d", "", "Other");
        DeskGlue.notifyUser(null, null, null, null);
        DeskGlue.notifyUser("Unreachable", "d", "http://127.0.0.1:1/unreachable", "Pelloran");
        DeskGlue.notifyUser("Not a URL", "d", "not a url", "Pelloran");
        Check.equal(new String[] {
            notifyCall(title, "3 files"),
            notifyCall("No link", "d"),
            // Another application name at posting: the registered one is shown.
            notifyCall("Empty link", "d"),
            notifyCall("", ""),
            notifyCall("Unreachable", "d"),
            notifyCall("Not a URL", "d")
        }, NotifierProbe.notifyCalls(), "Notify calls");
        Check.equal(6, NotifierProbe.openNotifications(), "open notifications");

        // Clicks are fetched one at a time in order; the callback URL's comes
        // last, so when it has been asked for every other click is done.
        for (int id : new int[] {2, 3, 4, 5, 6, 1}) {
            NotifierProbe.invoke(id, "default");
        }
        awaitRequests(server, 1);
        Check.equal(List.of("GET /clicked?id=7&name=Copied%20files"), server.requests(),
                "clicks fetch their callback URL once, with a GET");

        // Closed notifications are forgotten; a click on one reaches nobody.
        for (int id = 1; id <= 6; id++) {
            NotifierProbe.close(id);
        }
        long deadline = System.nanoTime() + 20_000_000_000L;
        while (NotifierProbe.openNotifications() > 0 && System.nanoTime() < deadline) {
            Thread.sleep(10);
        }
        Check.equal(0, NotifierProbe.openNotifications(), "open notifications after they closed");
        NotifierProbe.invoke(1, "default");
        DeskGlue.notifyUser("Last", "d", callbackUrl + "&last", "Pelloran");
        NotifierProbe.invoke(7, "default");
        awaitRequests(server, 2);
        Check.equal(List.of("GET /clicked?id=7&name=Copied%20files", "GET /clicked?id=7&name=Copied%20files&last"),
                server.requests(), "only the open notification's click");
    }

    /** A server that sends a malformed click and repeats a click without end. */
    private static void hostileServer() throws Exception {
        try (LocalHttpServer server = new LocalHttpServer(
                Map.of("/clicked", new LocalHttpServer.Reply(200, new byte[0])))) {
            DeskGlue.registerWithGrowl("Pelloran");
            DeskGlue.notifyUser("first", "d", server.url("/clicked?first"), "Pelloran");
            NotifierProbe.invokeMalformed();
            for (int i = 0; i < 300; i++) {
                NotifierProbe.invoke(1, "default");
            }
            DeskGlue.notifyUser("second", "d", server.url("/clicked?second"), "Pelloran");
            NotifierProbe.invoke(2, "default");
            awaitRequests(server, 2);
            Check.equal(List.of("GET /clicked?first", "GET /clicked?second"), server.requests(),
                    "each notification's click fetched once, in order");
        }
    }

    private static void byPath() {
        DeskGlue.registerWithGrowl("Pelloran");
        Check.equal(registrationOf("Pelloran"), NotifierProbe.registration(), "registration");
        Check.equal(new String[] {"Pelloran", "com.vantry.Pelloran", "icon"}, NotifierProbe.delegate(), "delegate");
    }

    private static void noBundle(String callbackUrl) {
        DeskGlue.registerWithGrowl("Pelloran");
        DeskGlue.notifyUser("t", "d", callbackUrl, "Pelloran");
        Check.isNull(NotifierProbe.registration(), "registration");
        Check.isNull(NotifierProbe.delegate(), "delegate");
        Check.equal(0, NotifierProbe.notifyCalls().length, "posted while not registered");
        DeskGlue.registerWithGrowl("Pelloran");
    }

    private static void noFramework(String callbackUrl) {
        DeskGlue.registerWithGrowl("Bare");
        DeskGlue.registerWithGrowl("Hollow");
        DeskGlue.notifyUser("t", "d", callbackUrl, "Hollow");
        Check.isNull(NotifierProbe.delegate(), "delegate");
        Check.equal(0, NotifierProbe.notifyCalls().length, "posted while not registered");
    }

    private static void repeated(String callbackUrl) {
        DeskGlue.registerWithGrowl("Pelloran");
        DeskGlue.registerWithGrowl("Missing");
        Check.equal(new String[] {"Pelloran", "com.vantry.Pelloran", "no icon"}, NotifierProbe.delegate(),
                "a failed registration keeps the earlier delegate");
        DeskGlue.notifyUser("t", "d", callbackUrl, "Pelloran");
        Check.equal(1, NotifierProbe.notifyCalls().length, "still registered");
        DeskGlue.registerWithGrowl("Second");
        Check.equal(registrationOf("Second"), NotifierProbe.registration(), "registration replaced");
        Check.equal(new String[] {"Second", "com.vantry.Second", "no icon"}, NotifierProbe.delegate(), "delegate");
    }

    /** An icon file that is a FIFO with no writer: registration goes on without an icon. */
    private static void iconFifo() {
        DeskGlue.registerWithGrowl("Pelloran");
        Check.equal(new String[] {"Pelloran", "com.vantry.Pelloran", "no icon"}, NotifierProbe.delegate(), "delegate");
    }

    private static void nullName() {
        DeskGlue.registerWithGrowl(null);
        DeskGlue.notifyUser(null, null, null, null);
        Check.equal(0, NotifierProbe.notifyCalls().length, "posted while not registered");
        DeskGlue.registerWithGrowl(null);
    }
}
