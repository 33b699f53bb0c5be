package com.vantry.test;

import static com.vantry.test.Check.equal;

import com.vantry.os.PosixGlue;
import com.vantry.standin.NativeLibraries;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * getUserName in a child JVM started in a session of its own (setsid), with no
 * controlling terminal and standard input from /dev/null, so that only the
 * kernel's login uid can give it a login name.
 */
final class LoginName {
    private static final String NONE = "<none>";

    private LoginName() {}

    /** The child: prints what getUserName gives. */
    public static void main(String[] args) {
        NativeLibraries.load("PosixGlue");
        String name = PosixGlue.getUserName();
        System.out.print(name == null ? NONE : name);
    }

    static void test(TestRun run) {
        run.test("getUserName without a login name gives null, with one the name", () -> {
            String java = ProcessHandle.current().info().command().orElseThrow();
            Process child = new ProcessBuilder("setsid", "--wait", java,
                    "-cp", System.getProperty("java.class.path"),
                    "-D" + NativeLibraries.DIRECTORY_PROPERTY + "=" + System.getProperty(NativeLibraries.DIRECTORY_PROPERTY),
                    LoginName.class.getName())
                    .redirectInput(new File("/dev/null"))
                    .redirectError(ProcessBuilder.Redirect.INHERIT)
                    .start();
            if (!child.waitFor(60, TimeUnit.SECONDS)) {
                child.destroyForcibly();
                throw new AssertionError("child JVM did not finish");
            }
            equal(0, child.exitValue(), "child exit status");
            String output = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            equal(expectedLoginName(), output, "login name");
        });
    }

    /** The user of the kernel's login uid; none when the process has no login uid or it names no user. */
    private static String expectedLoginName() throws IOException, InterruptedException {
        Path loginUid = Path.of("/proc/self/loginuid");
        String uid = Files.isReadable(loginUid) ? Files.readString(loginUid).trim() : "4294967295";
        if (uid.equals("4294967295")) {
            return NONE;
        }
        Process id = new ProcessBuilder(List.of("id", "-nu", uid)).start();
        String name = new String(id.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        return id.waitFor() == 0 ? name : NONE;
    }
}
