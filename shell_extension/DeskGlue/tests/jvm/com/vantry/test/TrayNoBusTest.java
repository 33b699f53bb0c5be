package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import java.util.concurrent.TimeUnit;

/** The status-bar natives where no session bus can be reached: they neither fail nor wait. */
public final class TrayNoBusTest {
    private static final int TOP = -1;

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        NativeLibraries.load("TrayProbe");
        TestRun run = new TestRun();

        run.test("without a bus the tray natives still build the menu and return at once", () -> {
            long start = System.nanoTime();
            DeskGlue.trayCreate();
            DeskGlue.traySetToolTipText("Pelloran");
            DeskGlue.trayAddMenuItem(TOP, 1, "One", "", 0);
            DeskGlue.trayCreateSubMenu(1);
            DeskGlue.trayAddMenuItem(1, 11, "Eleven", "", 0);
            DeskGlue.trayDispose();
            DeskGlue.trayAddMenuItem(TOP, 2, "Two", "", 0);
            TrayProbe.awaitMainThread();
            Check.isTrue(System.nanoTime() - start < TimeUnit.SECONDS.toNanos(5), "no wait for the bus");
            Check.equal(new String[] {"2 \"Two\""}, TrayProbe.menu(), "menu");
        });

        run.finish();
    }
}
