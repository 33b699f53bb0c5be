package com.vantry.test;

/** Test natives that run the shared JNI string conversions in this JVM. */
final class JavaStringsProbe {
    private JavaStringsProbe() {}

    /** Java to platform to Java, no string becoming "". */
    static native String roundTrip(String string);

    /** Java to platform to Java, no string becoming null. */
    static native String roundTripOrNull(String string);

    /** Each element to a platform string (null: none), then the list to a new String[]. */
    static native String[] toArray(String[] strings);

    /** Throws IllegalStateException(message) and converts the string with it pending. */
    static native void fetchWithExceptionPending(String string, String message);

    /** The result of the last fetchWithExceptionPending, null for no string. */
    static native String lastFetch();

    /** A C++ exception in a guarded native: the String failure value. */
    static native String throwInGuard();

    /** A platform exception in a guarded native with a pool: the boolean failure value. */
    static native boolean throwInPool();
}
