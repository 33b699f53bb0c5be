package com.vantry.test;

import java.util.Arrays;
import java.util.List;

/**
 * The power assertions and activity reports of this process, as the platform's
 * registry holds them, and the inhibitor locks of a logind mocked for this JVM.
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
