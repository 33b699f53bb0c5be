package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.Executors;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.TimeUnit;

/**
 * Idle-sleep prevention in a real JVM, read back from the platform's assertion
 * registry and from the inhibitor locks of logind, mocked on a private system bus.
 */
public final class IdleSleepTest {
    private static final int NETWORK_ACTIVITY = 2;

    /** logind sees a released lock's descriptor closed a moment later, so its list is awaited. */
    private static void awaitLocks(List<String> expected, String what) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(20);
        while (!PowerProbe.locks().equals(expected) && System.nanoTime() < deadline) {
            Thread.sleep(10);
        }
        Check.equal(expected, PowerProbe.locks(), what + ": logind's inhibitor locks");
    }

    private static String onlyAssertion(String what) throws InterruptedException {
        List<String> held = PowerProbe.held();
        Check.equal(1, held.size(), what + ": assertions held " + held);
        String[] fields = held.get(0).split(" ");
        Check.equal("NoIdleSleepAssertion", fields[1], what + ": type");
        Check.equal("255", fields[2], what + ": level");
        awaitLocks(List.of("idle block"), what);
        return fields[0];
    }

    private static void noAssertion(String what) throws InterruptedException {
        Check.equal(List.of(), PowerProbe.held(), what + ": assertions held");
        awaitLocks(List.of(), what);
    }

    public static void main(String[] args) {
        NativeLibraries.load("DeskGlue");
        NativeLibraries.load("PowerProbe");
        PowerProbe.startLogind();
        PowerProbe.startScreenSaver();
        TestRun run = new TestRun();

        // Runs first: the holder does not exist before this call.
        run.test("unblock with nothing held does nothing", () -> {
            DeskGlue.unblockIdleSleep();
            noAssertion("after unblock");
        });

        run.test("block twice holds one assertion, one unblock releases it", () -> {
            DeskGlue.blockIdleSleep();
            String id = onlyAssertion("after the first block");
            Check.isTrue(!id.equals("0"), "the assertion has an id");
            DeskGlue.blockIdleSleep();
            Check.equal(id, onlyAssertion("after the second block"), "the same assertion");
            DeskGlue.unblockIdleSleep();
            noAssertion("after unblock");
            DeskGlue.unblockIdleSleep();
            noAssertion("after a second unblock");
        });

        run.test("block after unblock takes a new assertion", () -> {
            DeskGlue.blockIdleSleep();
            String first = onlyAssertion("first block");
            DeskGlue.unblockIdleSleep();
            DeskGlue.blockIdleSleep();
            String second = onlyAssertion("second block");
            Check.isTrue(!first.equals(second), "a new assertion: " + first + " then " + second);
            // The holder knows the new id: unblock releases exactly it.
            DeskGlue.unblockIdleSleep();
            noAssertion("after unblock");
        });

        run.test("activity is reported and leaves the assertion as it is", () -> {
            long before = PowerProbe.activityReports(NETWORK_ACTIVITY);
            DeskGlue.updateActivity();
            Check.equal(before + 1, PowerProbe.activityReports(NETWORK_ACTIVITY), "one report, without assertion");
            noAssertion("no assertion after activity");
            DeskGlue.blockIdleSleep();
            String id = onlyAssertion("blocked");
            DeskGlue.updateActivity();
            Check.equal(before + 2, PowerProbe.activityReports(NETWORK_ACTIVITY), "one report, with assertion");
            Check.equal(id, onlyAssertion("after activity"), "the assertion is unchanged");
            DeskGlue.unblockIdleSleep();
            noAssertion("after unblock");
            // Both reports came within a few seconds: the screen saver hears of one.
            long deadline = System.nanoTime() + 20_000_000_000L;
            while (PowerProbe.screenSaverReports() < 1 && System.nanoTime() < deadline) {
                Thread.sleep(10);
            }
            Thread.sleep(500);
            Check.equal(1, PowerProbe.screenSaverReports(), "reports that reached the screen saver");
        });

        run.test("calls from many threads at once leave at most one assertion", () -> {
            ExecutorService pool = Executors.newFixedThreadPool(8);
            CountDownLatch start = new CountDownLatch(1);
            List<java.util.concurrent.Future<?>> calls = new ArrayList<>();
            for (int thread = 0; thread < 8; thread++) {
                final boolean blocker = thread % 2 == 0;
                calls.add(pool.submit(() -> {
                    start.await();
                    for (int i = 0; i < 100; i++) {
                        if (blocker) {
                            DeskGlue.blockIdleSleep();
                        } else {
                            DeskGlue.unblockIdleSleep();
                        }
                        DeskGlue.updateActivity();
                        Check.isTrue(PowerProbe.held().size() <= 1, "at most one assertion");
                    }
                    return null;
                }));
            }
            start.countDown();
            for (var call : calls) {
                call.get(60, TimeUnit.SECONDS);
            }
            pool.shutdown();
            DeskGlue.blockIdleSleep();
            onlyAssertion("after the race, block");
            DeskGlue.unblockIdleSleep();
            noAssertion("after the race, unblock");
        });

        run.finish();
    }
}
