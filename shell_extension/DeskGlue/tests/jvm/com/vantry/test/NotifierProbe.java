package com.vantry.test;

/**
 * A notification server of the JVM's own, mocked on a private session bus, and
 * what the notifier holds, as the tests see them.
 */
final class NotifierProbe {
    private NotifierProbe() {}

    static native String[] registration();

    static native String[] delegate();

    /** Starts the server; the JVM's notifications go to it from then on. */
    static native void startServer();

    /** "application | summary | body | actions | expiry | icon or no icon" for each Notify call, in order. */
    static native String[] notifyCalls();

    /** The server reports the action invoked on the notification with this id (the first has id 1). */
    static native void invoke(int id, String action);

    /** The server sends ActionInvoked with a string alone in place of an id and an action. */
    static native void invokeMalformed();

    /** The server reports the notification with this id closed. */
    static native void close(int id);

    /** Notifications with a click context that the server has not closed. */
    static native int openNotifications();
}
