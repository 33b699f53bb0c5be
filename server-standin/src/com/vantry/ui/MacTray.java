package com.vantry.ui;

import com.vantry.standin.CallRecorder;

/** Receives the tag of each status-bar menu item that the user chooses. */
public final class MacTray {
    public static final CallRecorder<Integer> actions = new CallRecorder<>();

    private MacTray() {}

    public static void executeAction(int tag) {
        actions.record(tag);
    }
}
