package com.vantry.test;

import java.util.Arrays;
import java.util.Objects;

/** Assertions for the JVM tests; each failure is an AssertionError that names what was checked. */
public final class Check {
    private Check() {}

    /** A test body or a call that may throw anything. */
    @FunctionalInterface
    public interface Body {
        void run() throws Throwable;
    }

    public static void equal(Object expected, Object actual, String what) {
        if (!Objects.deepEquals(expected, actual)) {
            throw new AssertionError(what + ": expected " + show(expected) + ", got " + show(actual));
        }
    }

    public static void isTrue(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }

    public static void isNull(Object actual, String what) {
        equal(null, actual, what);
    }

    public static void notNull(Object actual, String what) {
        if (actual == null) {
            throw new AssertionError(what + ": expected a value, got null");
        }
    }

    /** Runs the body and expects it to throw exactly the given type, which it returns. */
    public static <T extends Throwable> T throwsExactly(Class<T> type, Body body, String what) {
        try {
            body.run();
        } catch (Throwable thrown) {
            if (thrown.getClass() == type) {
                return type.cast(thrown);
            }
            throw new AssertionError(what + ": expected " + type.getName() + ", got " + thrown, thrown);
        }
        throw new AssertionError(what + ": expected " + type.getName() + ", nothing thrown");
    }

    /** A string with every UTF-16 code unit visible, so that surrogates and NULs show in failures. */
    public static String show(Object value) {
        if (value instanceof String text) {
            StringBuilder shown = new StringBuilder("\"");
            for (char unit : text.toCharArray()) {
                if (unit >= 0x20 && unit < 0x7F) {
                    shown.append(unit);
                } else {
                    shown.append(String.format("\\u%04X", (int) unit));
                }
            }
            return shown.append('"').toString();
        }
        if (value instanceof Object[] array) {
            return Arrays.deepToString(array);
        }
        return String.valueOf(value);
    }
}
