package com.vantry.test;

/** The notification framework stand-in's model, as the tests see it. */
final class NotifierProbe {
    private NotifierProbe() {}

    static native String[] registration();

    static native String[] delegate();

    static native int postedCount();

    static native String[] posted(int index);

    static native boolean click(int index);
}
