package com.vantry.test;

/**
 * A desktop panel on the test's session bus: a StatusNotifierWatcher mocked by python3-dbusmock,
 * and a reader of the registered items' icons, tool tips and dbusmenu menus that clicks their items.
 * Everything it learns comes over the bus.
 */
final class TrayPanel {
    private TrayPanel() {}

    /** Starts a dbus-daemon for this JVM alone and points DBUS_SESSION_BUS_ADDRESS at it; first of all. */
    static native boolean startBus();

    /** Starts the watcher mock; false when it did not come up. */
    static native boolean startWatcher();

    /** The bus names that registered with the watcher, in order. */
    static native String[] registrations();

    static native boolean hasOwner(String busName);

    /** The item's menu, one line per node, indented two spaces per level: {@code "label" [disabled] [>]} or {@code -}. */
    static native String[] menu(String item);

    /** The dbusmenu id of the node at the path of indexes; -1 when there is none. */
    static native int idAt(String item, int... path);

    /** Sends a "clicked" event to the node; whether the item accepted it. */
    static native boolean click(String item, int id);

    /** The text of the item's tool tip; null when the property cannot be read. */
    static native String toolTip(String item);

    /** {width, height, byte count, first pixel's A, R, G, B} of the first icon pixmap; null when there is none. */
    static native int[] icon(String item);

    /** LayoutUpdated signals seen since the panel started. */
    static native int layoutUpdates();
}
