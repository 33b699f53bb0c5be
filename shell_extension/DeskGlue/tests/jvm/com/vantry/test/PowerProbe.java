package com.vantry.test;

import java.util.Arrays;
import java.util.List;

/**
 * The power assertions and activity reports of this process, as the platform's
 * registry holds them, the inhibitor locks of a logind mocked for this JVM, and
 * the activity that a screen saver mocked for it heard of.
 */
public final class PowerProbe {
    private PowerProbe() {}

    /** One "id type level" line per assertion held, in id order. */
    public static native String heldAssertions();

    public static native long activityReports(int kind);

    /** Starts logind's mock on a private system bus of this JVM's own. */
    public static native void startLogind();

    /** One "what mode" line per inhibitor lock that logind holds. */
    public static native String inhibitors();

    /** Starts GNOME's screen saver mocked on a private session bus of this JVM's own. */
    public static native void startScreenSaver();

    /** How often the screen saver was told of activity. */
    public static native int screenSaverReports();

    private static List<String> lines(String text) {
        return text.isEmpty() ? List.of() : Arrays.asList(text.split("\n"));
    }

    public static List<String> held() {
        return lines(heldAssertions());
    }

    public static List<String> locks() {
        return lines(inhibitors());
    }
}
