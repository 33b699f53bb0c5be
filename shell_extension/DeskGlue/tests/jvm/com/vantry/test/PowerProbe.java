package com.vantry.test;

import java.util.Arrays;
import java.util.List;

/** The power assertions and activity reports of this process, as the platform's registry holds them. */
public final class PowerProbe {
    private PowerProbe() {}

    /** One "id type level" line per assertion held, in id order. */
    public static native String heldAssertions();

    public static native long activityReports(int kind);

    public static List<String> held() {
        String lines = heldAssertions();
        return lines.isEmpty() ? List.of() : Arrays.asList(lines.split("\n"));
    }
}
