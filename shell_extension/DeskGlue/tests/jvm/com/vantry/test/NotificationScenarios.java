package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;

/**
 * One notification scenario in a JVM of its own (fresh library state, its own
 * applications folder); NotificationsTest checks its log lines and requests.
 * Arguments: the scenario's name, then a callback URL.
 */
public final class NotificationScenarios {
    private NotificationScenarios() {}

    public static void main(String[] args) {
        NativeLibraries.load("DeskGlue");
        NativeLibraries.load("NotifierProbe");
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

    private static String[] posted(String title, String description, String name, String context) {
        return new String[] {title, description, name, context, "priority 0", "not sticky", "no icon data"};
    }

    private static void byIdentifier(String callbackUrl) {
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
        Check.equal(6, NotifierProbe.postedCount(), "posted");
        Check.equal(posted(title, "3 files", "Pelloran Notification", callbackUrl), NotifierProbe.posted(0), "first");
        Check.equal(posted("No link", "d", "Pelloran Notification", null), NotifierProbe.posted(1), "no link");
        // Another application name than the registered one: an unregistered notification name.
        Check.equal(posted("Empty link", "d", "Other Notification", ""), NotifierProbe.posted(2), "other name");
        Check.equal(posted(null, null, "(null) Notification", null), NotifierProbe.posted(3), "all null");

        // Each click returns once its fetch has ended.
        for (int index = 0; index < 6; index++) {
            Check.isTrue(NotifierProbe.click(index), "click " + index);
        }
        Check.isTrue(!NotifierProbe.click(6), "no such notification");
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
        Check.equal(0, NotifierProbe.postedCount(), "posted while not registered");
        DeskGlue.registerWithGrowl("Pelloran");
    }

    private static void noFramework(String callbackUrl) {
        DeskGlue.registerWithGrowl("Bare");
        DeskGlue.registerWithGrowl("Hollow");
        DeskGlue.notifyUser("t", "d", callbackUrl, "Hollow");
        Check.isNull(NotifierProbe.delegate(), "delegate");
        Check.equal(0, NotifierProbe.postedCount(), "posted while not registered");
    }

    private static void repeated(String callbackUrl) {
        DeskGlue.registerWithGrowl("Pelloran");
        DeskGlue.registerWithGrowl("Missing");
        Check.equal(new String[] {"Pelloran", "com.vantry.Pelloran", "no icon"}, NotifierProbe.delegate(),
                "a failed registration keeps the earlier delegate");
        DeskGlue.notifyUser("t", "d", callbackUrl, "Pelloran");
        Check.equal(1, NotifierProbe.postedCount(), "still registered");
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
        Check.equal(0, NotifierProbe.postedCount(), "posted while not registered");
        DeskGlue.registerWithGrowl(null);
    }
}
