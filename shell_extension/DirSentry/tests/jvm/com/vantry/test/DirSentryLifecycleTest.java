package com.vantry.test;

import static com.vantry.test.Check.equal;
import static com.vantry.test.Check.isTrue;
import static com.vantry.test.Notifications.event;
import static com.vantry.test.Notifications.postEvents;

import com.vantry.folderwatcher.DirSentry;
import com.vantry.folderwatcher.FolderWatcher;
import com.vantry.folderwatcher.FolderWatcher.Change;
import com.vantry.standin.NativeLibraries;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.time.Duration;
import java.util.List;

/**
 * The start, the natives before it, the launch of the monitor program and the stop request,
 * in the order a process goes through them: the library's state lives as long as the process.
 * The "monitor" is a script that records how it was started.
 */
public final class DirSentryLifecycleTest {
    private static final Duration WAIT = Duration.ofSeconds(20);
    private static final String TERMINATION = "{\"name\":\"qk_terminate_monitor\",\"userInfo\":null}";

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DirSentry");
        Path dir = Files.createTempDirectory("dirsentry-lifecycle");
        Path launches = dir.resolve("launches.txt");
        Path recorder = dir.resolve("recorder");
        Files.writeString(recorder, """
                #!/bin/sh
                session=$(cut -d')' -f2 /proc/$$/stat | cut -d' ' -f5)
                leader=no; [ "$session" = $$ ] && leader=yes
                echo "args=$# mount=$MISTRANE_MOUNT_PATH leader=$leader" >> "$(dirname "$0")/launches.txt"
                """);
        Files.setPosixFilePermissions(recorder, PosixFilePermissions.fromString("rwx------"));

        TestRun run = new TestRun();
        try (Notifications.Observer terminations = new Notifications.Observer("qk_terminate_monitor")) {
            run.test("before any start the natives return 1 and do nothing", () -> {
                equal(1, DirSentry.addFolder("/life/early", 1), "addFolder");
                equal(1, DirSentry.removeFolder(2), "removeFolder");
                equal(1, DirSentry.shutdown(), "shutdown");
            });

            run.test("a null program path gives 0: folders register, nothing listens", () -> {
                equal(0, DirSentry.init(null, 0, "Media"), "start");
                equal(1, DirSentry.addFolder("/life/W", 7), "addFolder");
                postEvents(event("FSE_CREATE_FILE", "/life/W/unheard", null, "VREG"));
            });

            run.test("a program that does not exist gives 1: nothing launched, the listener runs", () -> {
                equal(1, DirSentry.init(dir.resolve("missing").toString(), 0, "Media"), "start");
                // The second start keeps the first one's registry; the folder given before
                // any start was never registered.
                postEvents(event("FSE_CREATE_FILE", "/life/early/x", null, "VREG"),
                        event("FSE_CREATE_FILE", "/life/W/heard", null, "VREG"));
                equal(List.of(new Change(0, 7, "/heard", null)),
                        FolderWatcher.changes.awaitCalls(1, WAIT), "calls");
                isTrue(!Files.exists(launches), "nothing launched");
            });

            run.test("a program path or volume name that names no file launches nothing", () -> {
                equal(1, DirSentry.init(recorder + "\0/missing", 0, "Media"), "NUL in the program path");
                equal(1, DirSentry.init(recorder + "\uD800", 0, "Media"), "unpaired surrogate");
                equal(1, DirSentry.init(recorder.toString(), 0, "Media\0/elsewhere"), "NUL in the volume name");
                // A launch would have written its line by now.
                Thread.sleep(1500);
                isTrue(!Files.exists(launches), "nothing launched");
            });

            run.test("the monitor starts detached, with MISTRANE_MOUNT_PATH and no arguments", () -> {
                equal(1, DirSentry.init(recorder.toString(), 0, "Media"), "start");
                isTrue(Notifications.eventually(WAIT, () -> lines(launches).size() == 1), "launched");
                equal(List.of("args=0 mount=/Volumes/Media/ leader=yes"), lines(launches), "launch");
            });

            run.test("a start while the monitor runs launches no second one", () ->
                    equal(1, DirSentry.init(recorder.toString(), 0, "Media"), "start"));

            run.test("each shutdown posts qk_terminate_monitor; a start after it launches again", () -> {
                equal(1, DirSentry.shutdown(), "shutdown");
                equal(1, DirSentry.shutdown(), "shutdown again");
                equal(List.of(TERMINATION, TERMINATION), terminations.await(2, WAIT), "posted");
                equal(1, DirSentry.init(recorder.toString(), 0, null), "start without a volume name");
                isTrue(Notifications.eventually(WAIT, () -> lines(launches).size() >= 2), "launched");
                Thread.sleep(300);
                equal(List.of("args=0 mount=/Volumes/Media/ leader=yes", "args=0 mount=/Volumes// leader=yes"),
                        lines(launches), "launches");
                // Nothing more was posted: the shutdown before any start posted nothing.
                equal(2, terminations.await(3, Duration.ofMillis(300)).size(), "terminations");
            });
        } finally {
            for (Path file : List.of(launches, recorder, dir)) {
                Files.deleteIfExists(file);
            }
        }
        run.finish();
    }

    private static List<String> lines(Path file) {
        try {
            return Files.exists(file) ? Files.readAllLines(file) : List.of();
        } catch (java.io.IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }
}
