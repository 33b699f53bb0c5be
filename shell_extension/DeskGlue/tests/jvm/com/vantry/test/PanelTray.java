package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import com.vantry.ui.MacTray;
import java.time.Duration;
import java.util.List;

/**
 * The server's status-bar item with one menu item, "Quit" (tag 7, key
 * equivalent "q"), under the application's name "Pelloran". It prints
 * "shown", then, once a choice reached executeAction, "chosen" and the tags.
 */
public final class PanelTray {
    private PanelTray() {}

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        DeskGlue.registerWithGrowl("Pelloran");
        DeskGlue.trayCreate();
        DeskGlue.traySetToolTipText("Pelloran");
        DeskGlue.trayAddMenuItem(-1, 7, "Quit", "q", 0);
        System.out.println("shown");
        List<Integer> tags = MacTray.actions.awaitCalls(1, Duration.ofSeconds(60));
        System.out.println("chosen " + tags);
    }
}
