package com.vantry.standin;

import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;

/**
 * Records the calls that a call-back receiver gets, from any thread, so that a
 * test can assert on them and wait for them. A hook installed by the test runs
 * inside each call, on the calling thread, after the call is recorded: it may
 * throw, or call natives from that thread.
 */
public final class CallRecorder<T> {
    private final List<T> calls = new ArrayList<>();
    private final List<Thread> threads = new ArrayList<>();
    private volatile Consumer<? super T> hook;

    /** Called by the receiver for each call it gets. */
    public void record(T call) {
        synchronized (this) {
            calls.add(call);
            threads.add(Thread.currentThread());
            notifyAll();
        }
        Consumer<? super T> current = hook;
        if (current != null) {
            current.accept(call);
        }
    }

    /** The calls so far, in arrival order. */
    public synchronized List<T> calls() {
        return List.copyOf(calls);
    }

    /** The thread of each call so far, in arrival order. */
    public synchronized List<Thread> threads() {
        return List.copyOf(threads);
    }

    /**
     * Waits until at least {@code count} calls have arrived or the time-out has
     * passed, and returns the calls so far (fewer than {@code count} on time-out).
     */
    public synchronized List<T> awaitCalls(int count, Duration timeout) throws InterruptedException {
        long deadline = System.nanoTime() + timeout.toNanos();
        while (calls.size() < count) {
            long left = deadline - System.nanoTime();
            if (left <= 0) {
                break;
            }
            wait(Math.max(1, left / 1_000_000));
        }
        return List.copyOf(calls);
    }

    /** Runs inside every later call; null removes the hook. */
    public void setHook(Consumer<? super T> hook) {
        this.hook = hook;
    }

    /** Forgets the calls so far and removes the hook. */
    public synchronized void clear() {
        calls.clear();
        threads.clear();
        hook = null;
    }
}
