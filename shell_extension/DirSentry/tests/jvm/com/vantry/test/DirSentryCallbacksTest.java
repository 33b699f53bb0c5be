package com.vantry.test;

import static com.vantry.test.Check.equal;
import static com.vantry.test.Check.isTrue;
import static com.vantry.test.Notifications.event;
import static com.vantry.test.Notifications.postEvents;

import com.vantry.folderwatcher.DirSentry;
import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.folderwatcher.FolderWatcher.Change;
import com.vantry.standin.NativeLibraries;
import java.time.Duration;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The bridge's calls into Java, driven by qk_event batches posted in this test's own
 * notification namespace; no monitor runs (the start names a program that does not exist).
 */
public final class DirSentryCallbacksTest {
    private static final Duration WAIT = Duration.ofSeconds(20);
    private static final String CREATE = "FSE_CREATE_FILE";
    private static final long MARKER = 999;

    /**
     * Posts a batch that ends with a marker event, waits for the marker, and returns every call
     * since the last reset that is not a marker's.
     */
    private static List<Change> changesUntilMarker(String... events) throws Exception {
        DirSentry.addFolder("/marker", MARKER);
        int seen = FolderWatcher.changes.calls().size();
        long markers = FolderWatcher.changes.calls().stream().filter(c -> c.folderId() == MARKER).count();
        String[] withMarker = Arrays.copyOf(events, events.length + 1);
        withMarker[events.length] = event(CREATE, "/marker/end", null, "VREG");
        postEvents(withMarker);
        long deadline = System.nanoTime() + WAIT.toNanos();
        while (System.nanoTime() < deadline) {
            List<Change> calls = FolderWatcher.changes.awaitCalls(seen + 1, Duration.ofMillis(200));
            seen = calls.size();
            if (calls.stream().filter(c -> c.folderId() == MARKER).count() > markers) {
                return calls.stream().filter(c -> c.folderId() != MARKER).toList();
            }
        }
        throw new AssertionError("the marker event never arrived");
    }

    private static void reset() {
        FolderWatcher.changes.clear();
        FolderWatcher.forceScans.clear();
    }

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DirSentry");
        equal(1, DirSentry.init("/nonexistent/PelloranFSMonitor", 0, "Media"), "start");
        TestRun run = new TestRun();

        run.test("calls arrive in batch order, all on one listener thread", () -> {
            reset();
            DirSentry.addFolder("/jvm/W", 7);
            List<Change> calls = changesUntilMarker(
                    event(CREATE, "/jvm/W/a/b.txt", null, "VREG"),
                    event("FSE_CREATE_DIR", "/jvm/W/d", null, "VDIR"),
                    event("FSE_CONTENT_MODIFIED", "/jvm/W/d/f", null, "VREG"),
                    event("FSE_RENAME", "/jvm/W/a", "/jvm/W/b", "VDIR"),
                    event("FSE_RENAME", "/jvm/W/b", "/elsewhere/b", "VDIR"),
                    event("FSE_RENAME", "/elsewhere/c", "/jvm/W/c", "VREG"),
                    event("FSE_EXCHANGE", "/elsewhere/x", "/jvm/W/y", "VREG"),
                    event("FSE_DELETE", "/jvm/W/d/f", null, "VREG"),
                    event(CREATE, "/jvm/Wx/f", null, "VREG"));
            equal(List.of(
                    new Change(0, 7, "/a/b.txt", null),
                    new Change(0, 7, "/d", null),
                    new Change(2, 7, "/d/f", null),
                    new Change(3, 7, "/a", "/b"),
                    new Change(1, 7, "/b", null),
                    new Change(0, 7, "/c", null),
                    new Change(2, 0, "/y", null),
                    new Change(1, 7, "/d/f", null)), calls, "calls");
            Set<Thread> threads = new HashSet<>(FolderWatcher.changes.threads());
            equal(1, threads.size(), "one thread");
            isTrue(!threads.contains(Thread.currentThread()), "not the server's thread");
            DirSentry.removeFolder(7);
        });

        run.test("folder ids come back sign-extended from their low 32 bits", () -> {
            reset();
            DirSentry.addFolder("/jvm/minus", 4294967295L);
            DirSentry.addFolder("/jvm/five", 4294967301L);
            List<Change> calls = changesUntilMarker(
                    event(CREATE, "/jvm/minus/f", null, "VREG"),
                    event(CREATE, "/jvm/five/f", null, "VREG"),
                    event("FSE_SCAN", "/jvm/minus/g", null, null));
            equal(List.of(new Change(0, -1, "/f", null), new Change(0, 5, "/f", null)), calls, "changes");
            equal(List.of(-1L), FolderWatcher.forceScans.calls(), "rescans");
            equal(1, DirSentry.removeFolder(-1), "remove -1");
            equal(1, DirSentry.removeFolder(5), "remove 5");
            reset();
            equal(List.of(), changesUntilMarker(event(CREATE, "/jvm/minus/f", null, "VREG"),
                    event(CREATE, "/jvm/five/f", null, "VREG")), "after removal");
        });

        run.test("null and empty paths, supplementary characters unchanged", () -> {
            reset();
            String folder = "/jvm/\uD83D\uDCF7 caf\u00e9";
            DirSentry.addFolder(folder, 11);
            List<Change> calls = changesUntilMarker(
                    event("FSE_STAT_CHANGED", folder, null, "VDIR"),
                    event(CREATE, folder + "/\uD83D\uDE00.txt", null, "VREG"),
                    event("FSE_EXCHANGE", folder + "/a", "/elsewhere/b", "VREG"));
            equal(List.of(
                    new Change(2, 11, "", null),
                    new Change(0, 11, "/\uD83D\uDE00.txt", null),
                    new Change(2, 11, null, null)), calls, "calls");
            DirSentry.removeFolder(11);
        });

        run.test("a call-back that throws does not stop the next", () -> {
            reset();
            DirSentry.addFolder("/jvm/throws", 12);
            FolderWatcher.changes.setHook(change -> {
                throw new IllegalStateException("thrown by the server");
            });
            List<Change> calls = changesUntilMarker(
                    event(CREATE, "/jvm/throws/1", null, "VREG"),
                    event(CREATE, "/jvm/throws/2", null, "VREG"));
            equal(List.of(new Change(0, 12, "/1", null), new Change(0, 12, "/2", null)), calls, "calls");
            FolderWatcher.forceScans.setHook(id -> {
                throw new IllegalStateException("thrown by the server");
            });
            FolderWatcher.changes.setHook(null);
            changesUntilMarker(event("FSE_SCAN", "/jvm/throws/1", null, null),
                    event("FSE_SCAN", "/jvm/throws/2", null, null));
            equal(List.of(12L, 12L), FolderWatcher.forceScans.calls(), "rescans");
            DirSentry.removeFolder(12);
        });

        run.test("a call-back may change the registry on the listener thread", () -> {
            reset();
            DirSentry.addFolder("/jvm/unregister", 13);
            FolderWatcher.changes.setHook(change -> {
                if (change.folderId() == 13) {
                    equal(1, DirSentry.removeFolder(13), "removeFolder in a call-back");
                    equal(1, DirSentry.addFolder("/jvm/registered", 14), "addFolder in a call-back");
                }
            });
            List<Change> calls = changesUntilMarker(
                    event(CREATE, "/jvm/unregister/1", null, "VREG"),
                    event(CREATE, "/jvm/unregister/2", null, "VREG"),
                    event(CREATE, "/jvm/registered/3", null, "VREG"));
            equal(List.of(new Change(0, 13, "/1", null), new Change(0, 14, "/3", null)), calls, "calls");
            DirSentry.removeFolder(14);
        });

        run.test("a batch of the wrong shape is dropped, the next is served", () -> {
            reset();
            DirSentry.addFolder("/jvm/shape", 15);
            String good = event(CREATE, "/jvm/shape/good", null, "VREG");
            Notifications.post("qk_event", "{\"events\":\"not an array\"}");
            Notifications.post("qk_event", "[" + good + "]");
            Notifications.post("qk_event", null);
            postEvents(event(CREATE, "/jvm/shape/first", null, "VREG"), "\"not a dictionary\"", good);
            postEvents("{\"type\":[\"FSE_CREATE_FILE\"],\"path\":\"/jvm/shape/x\",\"vnode_type\":\"VREG\"}", good);
            postEvents();
            equal(List.of(new Change(0, 15, "/first", null), new Change(0, 15, "/next", null)),
                    changesUntilMarker(event(CREATE, "/jvm/shape/next", null, "VREG")), "calls");
            DirSentry.removeFolder(15);
        });

        run.test("rescans: nearest folder of a path, every folder without one", () -> {
            reset();
            DirSentry.addFolder("/jvm/scan", 16);
            DirSentry.addFolder("/jvm/scan/inner", 17);
            changesUntilMarker(
                    event("FSE_SCAN", "/jvm/scan/inner/f", null, "VREG"),
                    event("FSE_SCAN", "/jvm/outside", null, null),
                    event("FSE_SCAN", null, null, null));
            List<Long> scans = FolderWatcher.forceScans.calls();
            equal(17L, scans.get(0), "nearest folder");
            // The marker's folder is registered too.
            equal(Set.of(16L, 17L, MARKER), new HashSet<>(scans.subList(1, scans.size())), "full scan");
            equal(4, scans.size(), "one rescan per folder");
            DirSentry.removeFolder(16);
            DirSentry.removeFolder(17);
        });

        run.finish();
    }
}
