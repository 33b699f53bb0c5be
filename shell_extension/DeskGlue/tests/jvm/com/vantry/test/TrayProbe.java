package com.vantry.test;

/** Test natives that inspect the status bar that libDeskGlue's tray lives in, and act as its user. */
final class TrayProbe {
    private TrayProbe() {}

    /** Items in the status bar. */
    static native int statusItemCount();

    /** "length=L highlight=on|off menu=auto|manual|none" of the first item; null without one. */
    static native String statusItem();

    /**
     * The first item's menu, one line per item, submenu items indented by two spaces:
     * {@code tag "title" [key=K] [disabled] [> [auto]]}, or {@code -} for a separator
     * (followed by {@code >} when it has a submenu). Null without an item.
     */
    static native String[] menu();

    /** The first item's tool tip; null when it has none. */
    static native String toolTip();

    /** {width, height} of the first item's image; null when it shows none. */
    static native int[] imageSize();

    /** Gives the first item a chain of views, {x, y} pairs from its own view outwards; empty: no view. */
    static native void setViews(double[] origins);

    /** The user chooses the item at the path of indexes (into submenus); false when it cannot be chosen. */
    static native boolean choose(int... path);

    /** Whether the calling thread is the application's main thread. */
    static native boolean isMainThread();

    /** Returns when everything posted to the main thread before has run. */
    static native void awaitMainThread();

    /** Attaches the main thread to this JVM (as a daemon), until detachMainThread. */
    static native boolean attachMainThread();

    static native void detachMainThread();
}
