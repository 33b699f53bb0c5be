package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import com.vantry.ui.MacTray;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;

/**
 * The status-bar item of libDeskGlue as a desktop panel sees it, on a session bus of this test's
 * own: it registers with the StatusNotifierWatcher, its menu is read over dbusmenu, and a click on an
 * item reaches MacTray.executeAction on the main thread.
 */
public final class TrayPanelTest {
    private static final Duration WAIT = Duration.ofSeconds(20);
    private static final int TOP = -1;

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        NativeLibraries.load("TrayProbe");
        NativeLibraries.load("TrayPanel");
        Check.isTrue(TrayPanel.startBus(), "a session bus of the test's own");
        TestRun run = new TestRun();
        String[] item = new String[1];

        run.test("the item registers with a watcher that appears after it", () -> {
            DeskGlue.trayCreate();
            Check.isTrue(TrayPanel.startWatcher(), "watcher started");
            Check.isTrue(eventually(() -> TrayPanel.registrations().length == 1), "registered");
            item[0] = TrayPanel.registrations()[0];
            Check.isTrue(item[0].startsWith("org.kde.StatusNotifierItem-" + ProcessHandle.current().pid() + "-"),
                    "bus name " + item[0]);
            Check.isTrue(TrayPanel.hasOwner(item[0]), "the item owns its name");
        });

        run.test("the panel reads labels, submenus, separators and disabled items", () -> {
            build();
            Check.equal(
                    new String[] {
                        // Underscores mark mnemonics in dbusmenu labels; the title's own are doubled.
                        "\"Open__ __Pelloran\"", "\"Recent\" >", "  \"First\"", "  \"Deeper\" >", "    \"Deepest\"", "-",
                        "\"Paused\" disabled", "\"Quit\""
                    },
                    TrayPanel.menu(item[0]),
                    "menu");
        });

        run.test("a click reaches executeAction on the main thread", () -> {
            build();
            List<Boolean> onMain = new ArrayList<>();
            MacTray.actions.setHook(tag -> onMain.add(TrayProbe.isMainThread()));
            Check.isTrue(TrayPanel.click(item[0], TrayPanel.idAt(item[0], 1, 1, 0)), "deepest clicked");
            Check.isTrue(TrayPanel.click(item[0], TrayPanel.idAt(item[0], 4)), "quit clicked");
            Check.equal(List.of(12, 5), MacTray.actions.awaitCalls(2, WAIT), "tags");
            TrayProbe.awaitMainThread();
            Check.equal(List.of(true, true), onMain, "on the main thread");
        });

        run.test("clicks on disabled items, separators and submenu parents' disabled children do nothing", () -> {
            build();
            DeskGlue.traySetEnabled(2, false);
            Check.isTrue(TrayPanel.click(item[0], TrayPanel.idAt(item[0], 3)), "disabled item: event accepted");
            Check.isTrue(TrayPanel.click(item[0], TrayPanel.idAt(item[0], 2)), "separator: event accepted");
            Check.isTrue(TrayPanel.click(item[0], TrayPanel.idAt(item[0], 1, 0)), "under a disabled parent");
            Check.isTrue(!TrayPanel.click(item[0], 987654), "an unknown id is refused");
            Check.isTrue(TrayPanel.click(item[0], TrayPanel.idAt(item[0], 4)), "quit clicked");
            Check.equal(List.of(5), MacTray.actions.awaitCalls(1, WAIT), "only the enabled item's tag");
        });

        run.test("changes are announced and read back; a removed item's id is refused", () -> {
            build();
            int quit = TrayPanel.idAt(item[0], 4);
            int before = TrayPanel.layoutUpdates();
            DeskGlue.trayAddMenuItem(TOP, 6, "Added", "", 0);
            DeskGlue.traySetMenuItemTitle(5, "Quit now");
            Check.isTrue(eventually(() -> TrayPanel.layoutUpdates() > before), "LayoutUpdated");
            Check.equal("\"Added\"", TrayPanel.menu(item[0])[0], "first line");
            Check.equal("\"Quit now\"", TrayPanel.menu(item[0])[8], "last line");
            Check.equal(quit, TrayPanel.idAt(item[0], 5), "an item keeps its id");
            DeskGlue.trayRemoveAllItems();
            Check.equal(new String[0], TrayPanel.menu(item[0]), "emptied");
            Check.isTrue(!TrayPanel.click(item[0], quit), "removed item refused");
        });

        run.test("the tool tip and the image go to the panel", () -> {
            build();
            Check.equal("", TrayPanel.toolTip(item[0]), "no tool tip yet");
            DeskGlue.traySetToolTipText("Pelloran \uD83D\uDE00");
            Check.equal("Pelloran \uD83D\uDE00", TrayPanel.toolTip(item[0]), "tool tip");
            Path image = Files.createTempFile("tray-icon", ".png");
            try {
                writeImage(image, 3, 2);
                DeskGlue.traySetImage(image.toString());
                // ARGB32 in network byte order: opaque (255) then the image's red, green, blue.
                Check.equal(new int[] {3, 2, 24, 255, 10, 20, 30}, TrayPanel.icon(item[0]), "icon pixmap");
            } finally {
                Files.delete(image);
            }
        });

        run.test("trayDispose takes the item off the bus; the next tray registers anew", () -> {
            DeskGlue.trayDispose();
            Check.isTrue(eventually(() -> !TrayPanel.hasOwner(item[0])), "name released");
            DeskGlue.trayCreate();
            Check.isTrue(eventually(() -> TrayPanel.registrations().length == 2), "registered again");
            String next = TrayPanel.registrations()[1];
            Check.isTrue(!next.equals(item[0]), "a new name");
            Check.equal(new String[0], TrayPanel.menu(next), "an empty menu");
        });

        run.finish();
    }

    /** The same menu on the tray each time, and no calls recorded. */
    private static void build() throws InterruptedException {
        DeskGlue.trayRemoveAllItems();
        DeskGlue.trayAddMenuItem(TOP, 1, "Open_ _Pelloran", "o", 0);
        DeskGlue.trayAddMenuItem(TOP, 2, "Recent", "", 1);
        DeskGlue.trayCreateSubMenu(2);
        DeskGlue.trayAddMenuItem(2, 11, "First", "", 0);
        DeskGlue.trayAddMenuItem(2, 10, "Deeper", "", 1);
        DeskGlue.trayCreateSubMenu(10);
        DeskGlue.trayAddMenuItem(10, 12, "Deepest", "", 0);
        DeskGlue.trayAddSeparator(2);
        DeskGlue.trayAddMenuItem(TOP, 4, "Paused", "", 3);
        DeskGlue.traySetEnabled(4, false);
        DeskGlue.trayAddMenuItem(TOP, 5, "Quit", "q", 4);
        TrayProbe.awaitMainThread();
        MacTray.actions.setHook(tag -> {});
        MacTray.actions.clear();
    }

    private static boolean eventually(BooleanSupplier condition) throws InterruptedException {
        long deadline = System.nanoTime() + WAIT.toNanos();
        while (System.nanoTime() < deadline) {
            if (condition.getAsBoolean()) return true;
            Thread.sleep(20);
        }
        return condition.getAsBoolean();
    }

    /** A PNG image of the size, every pixel (10, 20, 30). */
    private static void writeImage(Path path, int width, int height) throws IOException {
        java.awt.image.BufferedImage image =
                new java.awt.image.BufferedImage(width, height, java.awt.image.BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                image.setRGB(x, y, (10 << 16) | (20 << 8) | 30);
            }
        }
        javax.imageio.ImageIO.write(image, "png", path.toFile());
    }
}
