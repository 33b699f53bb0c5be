package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import com.vantry.ui.MacTray;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The status-bar natives of libDeskGlue in a real JVM: menus built through the
 * natives and read back from the status bar model, choices made as the user
 * would, and their delivery to MacTray.executeAction on the main thread.
 */
public final class TrayTest {
    private static final Duration WAIT = Duration.ofSeconds(10);
    private static final int TOP = -1;

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        NativeLibraries.load("TrayProbe");
        Path scratch = Files.createTempDirectory("tray-test");
        TestRun run = new TestRun();

        // First, while the process has no tray yet.
        run.test("a tray native before trayCreate shows the item; choices wait for trayCreate", () -> {
            Check.equal(0, TrayProbe.statusItemCount(), "status items at start");
            DeskGlue.trayAddMenuItem(TOP, 5, "Early", "", 0);
            Check.equal(1, TrayProbe.statusItemCount(), "status items after the first native");
            Check.isTrue(TrayProbe.choose(0), "the item can be chosen");
            TrayProbe.awaitMainThread();
            Check.equal(List.of(), MacTray.actions.calls(), "calls before trayCreate");
            DeskGlue.trayCreate();
            Check.equal(new String[] {"5 \"Early\""}, TrayProbe.menu(), "trayCreate keeps the tray");
            TrayProbe.choose(0);
            Check.equal(List.of(5), MacTray.actions.awaitCalls(1, WAIT), "calls after trayCreate");
        });

        run.test("a new tray: square, highlighted item with an empty, manually enabled menu", () -> {
            fresh();
            Check.equal(1, TrayProbe.statusItemCount(), "status items");
            Check.equal("length=-2.000000 highlight=on menu=manual", TrayProbe.statusItem(), "item");
            Check.equal(new String[0], TrayProbe.menu(), "menu");
            Check.isNull(TrayProbe.toolTip(), "tool tip");
            Check.isNull(TrayProbe.imageSize(), "image");
            Check.equal(new int[] {0, 0}, DeskGlue.trayGetLocation(), "location");
        });

        run.test("items go in at their positions; a parent takes items once it has a submenu", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 2, "Second", "", 0);
            DeskGlue.trayAddMenuItem(TOP, 1, "First", "o", 0);
            DeskGlue.trayAddMenuItem(TOP, 4, "Last", "", 2);
            DeskGlue.trayAddSeparator(2);
            DeskGlue.trayAddMenuItem(2, 20, "Child", "", 0);
            Check.equal(
                    new String[] {"1 \"First\" key=o", "2 \"Second\"", "-", "4 \"Last\""},
                    TrayProbe.menu(),
                    "no submenu, no child");
            DeskGlue.trayCreateSubMenu(2);
            DeskGlue.trayAddMenuItem(2, 20, "Child", "c", 0);
            DeskGlue.trayAddMenuItem(2, 21, "Child 2", "", 1);
            DeskGlue.trayAddMenuItem(99, 22, "Orphan", "", 0);
            Check.equal(
                    new String[] {
                        "1 \"First\" key=o", "2 \"Second\" >", "  20 \"Child\" key=c", "  21 \"Child 2\"", "-",
                        "4 \"Last\""
                    },
                    TrayProbe.menu(),
                    "with the submenu");
        });

        record Refused(String name, Check.Body call) {}
        run.table(
                "a refused insertion inserts nothing",
                List.of(
                        new Refused("item at -1", () -> DeskGlue.trayAddMenuItem(TOP, 9, "x", "", -1)),
                        new Refused("item past the end", () -> DeskGlue.trayAddMenuItem(TOP, 9, "x", "", 3)),
                        new Refused("item in submenu past its end", () -> DeskGlue.trayAddMenuItem(1, 9, "x", "", 2)),
                        new Refused("null title", () -> DeskGlue.trayAddMenuItem(TOP, 9, null, "", 0)),
                        new Refused("null key equivalent", () -> DeskGlue.trayAddMenuItem(TOP, 9, "x", null, 0)),
                        new Refused("separator at -1", () -> DeskGlue.trayAddSeparator(-1)),
                        new Refused("separator past the end", () -> DeskGlue.trayAddSeparator(3)),
                        new Refused("parent without submenu", () -> DeskGlue.trayAddMenuItem(2, 9, "x", "", 0))),
                Refused::name,
                refused -> {
                    fresh();
                    DeskGlue.trayAddMenuItem(TOP, 1, "One", "", 0);
                    DeskGlue.trayCreateSubMenu(1);
                    DeskGlue.trayAddMenuItem(1, 11, "Eleven", "", 0);
                    DeskGlue.trayAddMenuItem(TOP, 2, "Two", "", 1);
                    String[] before = TrayProbe.menu();
                    refused.call().run();
                    Check.equal(before, TrayProbe.menu(), "menu");
                });

        run.test("a lookup finds the top-level item before any in a submenu above it", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "Parent", "", 0);
            DeskGlue.trayCreateSubMenu(1);
            DeskGlue.trayAddMenuItem(1, 7, "In submenu", "", 0);
            DeskGlue.trayAddMenuItem(TOP, 7, "Top level", "", 1);
            DeskGlue.traySetMenuItemTitle(7, "Found");
            Check.equal(
                    new String[] {"1 \"Parent\" >", "  7 \"In submenu\"", "7 \"Found\""},
                    TrayProbe.menu(),
                    "menu");
        });

        run.test("among submenus the earlier parent's wins, searched to its full depth", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "P1", "", 0);
            DeskGlue.trayAddMenuItem(TOP, 2, "P2", "", 1);
            DeskGlue.trayCreateSubMenu(1);
            DeskGlue.trayCreateSubMenu(2);
            DeskGlue.trayAddMenuItem(1, 10, "Q", "", 0);
            DeskGlue.trayCreateSubMenu(10);
            DeskGlue.trayAddMenuItem(10, 8, "Deep", "", 0);
            DeskGlue.trayAddMenuItem(2, 8, "Shallow", "", 0);
            DeskGlue.traySetEnabled(8, false);
            Check.equal(
                    new String[] {
                        "1 \"P1\" >", "  10 \"Q\" >", "    8 \"Deep\" disabled", "2 \"P2\" >", "  8 \"Shallow\""
                    },
                    TrayProbe.menu(),
                    "menu");
        });

        run.test("a lookup of tag 0 finds a separator first", () -> {
            fresh();
            DeskGlue.trayAddSeparator(0);
            DeskGlue.trayAddMenuItem(TOP, 0, "Zero", "", 1);
            DeskGlue.trayCreateSubMenu(0);
            Check.equal(new String[] {"- >", "0 \"Zero\""}, TrayProbe.menu(), "menu");
        });

        run.test("trayCreateSubMenu replaces a submenu with its items by an empty one", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "Parent", "", 0);
            DeskGlue.trayCreateSubMenu(1);
            DeskGlue.trayAddMenuItem(1, 11, "Old", "", 0);
            DeskGlue.trayCreateSubMenu(1);
            Check.equal(new String[] {"1 \"Parent\" >"}, TrayProbe.menu(), "replaced");
            DeskGlue.trayAddMenuItem(11, 12, "Under the old item", "", 0);
            DeskGlue.traySetMenuItemTitle(11, "Old item renamed");
            Check.equal(new String[] {"1 \"Parent\" >"}, TrayProbe.menu(), "old items are found no more");
        });

        run.test("trayClearSubMenu empties the submenu and keeps it attached", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "Parent", "", 0);
            DeskGlue.trayAddMenuItem(TOP, 2, "Plain", "", 1);
            DeskGlue.trayCreateSubMenu(1);
            for (int i = 0; i < 3; i++) {
                DeskGlue.trayAddMenuItem(1, 10 + i, "Child " + i, "", i);
            }
            DeskGlue.trayCreateSubMenu(10);
            DeskGlue.trayAddMenuItem(10, 100, "Grandchild", "", 0);
            DeskGlue.trayClearSubMenu(1);
            DeskGlue.trayClearSubMenu(2);
            DeskGlue.trayClearSubMenu(99);
            Check.equal(new String[] {"1 \"Parent\" >", "2 \"Plain\""}, TrayProbe.menu(), "menu");
            DeskGlue.trayAddMenuItem(1, 13, "Again", "", 0);
            Check.equal(new String[] {"1 \"Parent\" >", "  13 \"Again\"", "2 \"Plain\""}, TrayProbe.menu(), "refilled");
        });

        run.test("trayRemoveAllItems removes everything from the menu and keeps the item's look", () -> {
            fresh();
            Path image = writeImage(scratch.resolve("remove-all.png"), 3, 2);
            DeskGlue.traySetImage(image.toString());
            DeskGlue.traySetToolTipText("Pelloran");
            DeskGlue.trayAddMenuItem(TOP, 1, "Parent", "", 0);
            DeskGlue.trayCreateSubMenu(1);
            DeskGlue.trayAddMenuItem(1, 11, "Child", "", 0);
            DeskGlue.trayAddSeparator(1);
            DeskGlue.trayRemoveAllItems();
            Check.equal(new String[0], TrayProbe.menu(), "menu");
            DeskGlue.traySetMenuItemTitle(11, "Gone");
            Check.equal(new String[0], TrayProbe.menu(), "removed items are found no more");
            Check.equal(1, TrayProbe.statusItemCount(), "status items");
            Check.equal("Pelloran", TrayProbe.toolTip(), "tool tip");
            Check.equal(new int[] {3, 2}, TrayProbe.imageSize(), "image");
        });

        run.test("titles, enabled state and tool tips, null strings included", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "One", "", 0);
            DeskGlue.traySetMenuItemTitle(1, "Ünïcode \uD83D\uDE00 \u0000 end");
            Check.equal(new String[] {"1 \"Ünïcode \uD83D\uDE00 \u0000 end\""}, TrayProbe.menu(), "title as given");
            DeskGlue.traySetMenuItemTitle(1, null);
            DeskGlue.traySetMenuItemTitle(42, "Nobody");
            Check.equal(new String[] {"1 \"Ünïcode \uD83D\uDE00 \u0000 end\""}, TrayProbe.menu(), "null title refused");
            DeskGlue.traySetEnabled(1, false);
            DeskGlue.traySetEnabled(42, false);
            Check.equal(new String[] {"1 \"Ünïcode \uD83D\uDE00 \u0000 end\" disabled"}, TrayProbe.menu(), "disabled");
            DeskGlue.traySetEnabled(1, true);
            Check.equal(new String[] {"1 \"Ünïcode \uD83D\uDE00 \u0000 end\""}, TrayProbe.menu(), "enabled");
            DeskGlue.traySetToolTipText("Pelloran \uD83D\uDE00");
            Check.equal("Pelloran \uD83D\uDE00", TrayProbe.toolTip(), "tool tip");
            DeskGlue.traySetToolTipText("");
            Check.equal("", TrayProbe.toolTip(), "empty tool tip");
            DeskGlue.traySetToolTipText(null);
            Check.isNull(TrayProbe.toolTip(), "null removes the tool tip");
        });

        run.test("an image is loaded once per path text; no image keeps the one shown", () -> {
            fresh();
            Path file = writeImage(scratch.resolve("icon.png"), 2, 3);
            Path link = Files.createSymbolicLink(scratch.resolve("icon-link.png"), file);
            Path notImage = Files.writeString(scratch.resolve("text.png"), "no image here");
            DeskGlue.traySetImage(file.toString());
            Check.equal(new int[] {2, 3}, TrayProbe.imageSize(), "first image");
            writeImage(file, 5, 7);
            DeskGlue.traySetImage(file.toString());
            Check.equal(new int[] {2, 3}, TrayProbe.imageSize(), "same path: the cached image");
            DeskGlue.traySetImage(link.toString());
            Check.equal(new int[] {5, 7}, TrayProbe.imageSize(), "another form of the path: loaded again");
            for (String path : new String[] {null, "", scratch.resolve("missing.png").toString(), notImage.toString(),
                    scratch.toString(), file + "\u0000.png"}) {
                DeskGlue.traySetImage(file.toString());
                DeskGlue.traySetImage(path);
                Check.equal(new int[] {2, 3}, TrayProbe.imageSize(), "after " + Check.show(path));
            }
        });

        run.test("an image path naming a FIFO changes nothing and does not block", () -> {
            fresh();
            Path fifo = scratch.resolve("fifo");
            Process mkfifo = new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start();
            Check.isTrue(mkfifo.waitFor(10, TimeUnit.SECONDS) && mkfifo.exitValue() == 0, "mkfifo");
            DeskGlue.traySetImage(fifo.toString());
            Check.isNull(TrayProbe.imageSize(), "image");
        });

        run.test("trayGetLocation sums the view origins in single precision, truncated toward zero", () -> {
            fresh();
            TrayProbe.setViews(new double[] {1.75, -2.5, 10.5, 0.25});
            Check.equal(new int[] {12, -2}, DeskGlue.trayGetLocation(), "two views");
            TrayProbe.setViews(new double[] {16777216.0, 0, 1.0, 0});
            Check.equal(new int[] {16777216, 0}, DeskGlue.trayGetLocation(), "single precision drops the 1");
            TrayProbe.setViews(new double[] {3e9, -3e9});
            Check.equal(new int[] {Integer.MAX_VALUE, Integer.MIN_VALUE}, DeskGlue.trayGetLocation(), "saturated");
            TrayProbe.setViews(new double[0]);
            Check.equal(new int[] {0, 0}, DeskGlue.trayGetLocation(), "no view");
        });

        run.test("a choice reaches executeAction on the main thread, attached for the call only", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "One", "", 0);
            DeskGlue.trayCreateSubMenu(1);
            DeskGlue.trayAddMenuItem(1, 11, "Eleven", "", 0);
            List<Boolean> onMain = new ArrayList<>();
            MacTray.actions.setHook(tag -> onMain.add(TrayProbe.isMainThread()));
            Check.isTrue(TrayProbe.choose(0, 0), "submenu item chosen");
            Check.isTrue(TrayProbe.choose(0), "parent chosen");
            Check.equal(List.of(11, 1), MacTray.actions.awaitCalls(2, WAIT), "tags");
            TrayProbe.awaitMainThread();
            Check.equal(List.of(true, true), onMain, "on the main thread");
            List<Thread> threads = MacTray.actions.threads();
            Check.isTrue(threads.get(0) != threads.get(1), "attached afresh for each choice");
            Check.isTrue(threads.get(0) != Thread.currentThread(), "not the caller's thread");
            for (Thread thread : threads) {
                thread.join(WAIT.toMillis());
                Check.isTrue(!thread.isAlive(), "detached after the call");
            }
        });

        run.test("a choice on a main thread that is attached already leaves it attached", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "One", "", 0);
            Check.isTrue(TrayProbe.attachMainThread(), "attached");
            try {
                TrayProbe.choose(0);
                TrayProbe.choose(0);
                Check.equal(List.of(1, 1), MacTray.actions.awaitCalls(2, WAIT), "tags");
                TrayProbe.awaitMainThread();
                List<Thread> threads = MacTray.actions.threads();
                Check.isTrue(threads.get(0) == threads.get(1), "the same attached thread");
                Check.isTrue(threads.get(0).isAlive(), "still attached");
            } finally {
                TrayProbe.detachMainThread();
            }
        });

        run.test("what executeAction throws is printed and cleared; the next choice arrives", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "Throws", "", 0);
            DeskGlue.trayAddMenuItem(TOP, 2, "Fine", "", 1);
            MacTray.actions.setHook(tag -> {
                if (tag == 1) throw new IllegalStateException("thrown by the server's action");
            });
            ByteArrayOutputStream captured = new ByteArrayOutputStream();
            PrintStream err = System.err;
            System.setErr(new PrintStream(captured, true, StandardCharsets.UTF_8));
            try {
                TrayProbe.choose(0);
                TrayProbe.choose(1);
                Check.equal(List.of(1, 2), MacTray.actions.awaitCalls(2, WAIT), "tags");
                TrayProbe.awaitMainThread();
            } finally {
                System.setErr(err);
            }
            String printed = captured.toString(StandardCharsets.UTF_8);
            Check.isTrue(printed.contains("IllegalStateException: thrown by the server's action"), "printed: " + printed);
        });

        run.test("executeAction may call the tray natives", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "Choose me", "", 0);
            MacTray.actions.setHook(tag -> {
                DeskGlue.traySetMenuItemTitle(tag, "Chosen");
                DeskGlue.trayAddMenuItem(TOP, 2, "Added", "", 1);
            });
            TrayProbe.choose(0);
            MacTray.actions.awaitCalls(1, WAIT);
            TrayProbe.awaitMainThread();
            Check.equal(new String[] {"1 \"Chosen\"", "2 \"Added\""}, TrayProbe.menu(), "menu");
        });

        run.test("disabled items, items under disabled parents and separators cannot be chosen", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "Parent", "", 0);
            DeskGlue.trayCreateSubMenu(1);
            DeskGlue.trayAddMenuItem(1, 11, "Child", "", 0);
            DeskGlue.trayAddSeparator(1);
            DeskGlue.traySetEnabled(1, false);
            Check.isTrue(!TrayProbe.choose(0), "disabled");
            Check.isTrue(!TrayProbe.choose(0, 0), "under a disabled parent");
            Check.isTrue(!TrayProbe.choose(1), "separator");
            DeskGlue.traySetEnabled(1, true);
            Check.isTrue(TrayProbe.choose(0, 0), "enabled again");
            Check.equal(List.of(11), MacTray.actions.awaitCalls(1, WAIT), "tags");
        });

        run.test("trayDispose takes the item out of the bar; the next native makes a new tray", () -> {
            fresh();
            DeskGlue.trayAddMenuItem(TOP, 1, "One", "", 0);
            DeskGlue.trayDispose();
            DeskGlue.trayDispose();
            Check.equal(0, TrayProbe.statusItemCount(), "status items after dispose");
            DeskGlue.traySetToolTipText("back");
            Check.equal(1, TrayProbe.statusItemCount(), "status items after the next native");
            Check.equal(new String[0], TrayProbe.menu(), "a new, empty menu");
            DeskGlue.trayAddMenuItem(TOP, 2, "Two", "", 0);
            TrayProbe.choose(0);
            TrayProbe.awaitMainThread();
            Check.equal(List.of(), MacTray.actions.calls(), "dropped until trayCreate");
        });

        run.test("server threads build menus while the user chooses", () -> {
            fresh();
            int threadCount = 4;
            int perThread = 100;
            List<Thread> builders = new ArrayList<>();
            for (int t = 0; t < threadCount; t++) {
                int parent = 1000 + t;
                DeskGlue.trayAddMenuItem(TOP, parent, "Parent " + t, "", t);
                DeskGlue.trayCreateSubMenu(parent);
                builders.add(new Thread(() -> {
                    for (int i = 0; i < perThread; i++) {
                        DeskGlue.trayAddMenuItem(parent, parent * 1000 + i, "Item " + i, "", 0);
                        DeskGlue.traySetMenuItemTitle(parent * 1000 + i, "Renamed " + i);
                        if (i % 10 == 9) DeskGlue.trayClearSubMenu(parent);
                    }
                }));
            }
            builders.forEach(Thread::start);
            int chosen = 0;
            while (builders.stream().anyMatch(Thread::isAlive)) {
                if (TrayProbe.choose(chosen % threadCount)) chosen++;
            }
            for (Thread builder : builders) builder.join();
            Check.equal(chosen, MacTray.actions.awaitCalls(chosen, WAIT).size(), "every choice delivered");
            Check.equal(threadCount, TrayProbe.menu().length, "each submenu emptied by its last clear");
        });

        run.finish();
    }

    /** A new tray with no items, a recorded virtual machine, and no calls recorded. */
    private static void fresh() throws InterruptedException {
        DeskGlue.trayDispose();
        DeskGlue.trayCreate();
        TrayProbe.awaitMainThread();
        MacTray.actions.clear();
    }

    /** A PNG image of the size (black pixels), written in place of the file. */
    private static Path writeImage(Path path, int width, int height) throws IOException {
        Path temporary = path.resolveSibling(path.getFileName() + ".new");
        javax.imageio.ImageIO.write(new java.awt.image.BufferedImage(width, height,
                java.awt.image.BufferedImage.TYPE_INT_RGB), "png", temporary.toFile());
        return Files.move(temporary, path, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
    }
}
