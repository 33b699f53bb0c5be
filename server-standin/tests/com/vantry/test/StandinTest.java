package com.vantry.test;

import static com.vantry.test.Check.equal;
import static com.vantry.test.Check.isTrue;

import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.standin.CallRecorder;
import com.vantry.standin.NativeLibraries;
import com.vantry.ui.MacTray;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;

public final class StandinTest {
    public static void main(String[] args) {
        TestRun run = new TestRun();

        run.test("calls from many threads are all recorded", () -> {
            CallRecorder<Integer> recorder = new CallRecorder<>();
            List<Thread> threads = new ArrayList<>();
            for (int t = 0; t < 8; t++) {
                int base = t * 1000;
                threads.add(new Thread(() -> {
                    for (int i = 0; i < 1000; i++) {
                        recorder.record(base + i);
                    }
                }));
            }
            threads.forEach(Thread::start);
            equal(8000, recorder.awaitCalls(8000, Duration.ofSeconds(30)).size(), "calls");
            for (Thread thread : threads) {
                thread.join();
            }
            equal(8000L, recorder.calls().stream().distinct().count(), "distinct calls");
            equal(8000, recorder.threads().size(), "threads");
        });

        run.test("awaitCalls wakes for a call from another thread", () -> {
            CallRecorder<String> recorder = new CallRecorder<>();
            Thread caller = new Thread(() -> recorder.record("late"));
            caller.start();
            equal(List.of("late"), recorder.awaitCalls(1, Duration.ofSeconds(30)), "calls");
            equal(List.of(caller), recorder.threads(), "thread of the call");
            caller.join();
        });

        run.test("awaitCalls gives what has come when the time is up", () -> {
            CallRecorder<String> recorder = new CallRecorder<>();
            recorder.record("only");
            equal(List.of("only"), recorder.awaitCalls(2, Duration.ofMillis(50)), "calls");
        });

        run.test("the hook runs on the calling thread after the call is recorded, and may throw", () -> {
            CallRecorder<Long> recorder = new CallRecorder<>();
            AtomicReference<String> seen = new AtomicReference<>();
            recorder.setHook(call -> {
                seen.set(Thread.currentThread().getName() + " saw " + recorder.calls());
                throw new IllegalStateException("from the hook");
            });
            Check.throwsExactly(IllegalStateException.class, () -> recorder.record(7L), "record");
            equal(Thread.currentThread().getName() + " saw [7]", seen.get(), "hook");
            recorder.clear();
            recorder.record(8L);
            equal(List.of(8L), recorder.calls(), "after clear: no hook, new calls only");
        });

        run.test("the call-back receivers record what they receive", () -> {
            MacTray.executeAction(42);
            FolderWatcher.FWCallback(3, -1L, "/a", "/b");
            FolderWatcher.FWCallback(0, 7L, "/c", null);
            FolderWatcher.ForceScan(9L);
            equal(List.of(42), MacTray.actions.calls(), "executeAction");
            equal(List.of(new FolderWatcher.Change(3, -1L, "/a", "/b"), new FolderWatcher.Change(0, 7L, "/c", null)),
                    FolderWatcher.changes.calls(), "FWCallback");
            equal(List.of(9L), FolderWatcher.forceScans.calls(), "ForceScan");
        });

        run.test("libraries are found by name in the library folder", () -> {
            isTrue(NativeLibraries.path("PosixGlue").endsWith("libPosixGlue.so"), "file name");
            isTrue(NativeLibraries.isBuilt("PosixGlue"), "a built library");
            isTrue(!NativeLibraries.isBuilt("NoSuchLibrary"), "a missing library");
            NativeLibraries.load("PosixGlue");
        });

        run.finish();
    }
}
