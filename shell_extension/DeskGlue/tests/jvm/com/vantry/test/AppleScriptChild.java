package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * executeAppleScript in a child JVM whose standard error (where the system
 * log's lines go) the test reads.
 */
final class AppleScriptChild {
    /** The argument "null" stands for a null source. */
    public static void main(String[] args) {
        NativeLibraries.load("DeskGlue");
        DeskGlue.executeAppleScript(args[0].equals("null") ? null : args[0]);
        System.out.print("returned");
    }

    /** What the child wrote to standard error; it must have returned normally. */
    static String logOf(String source) throws Exception {
        String java = ProcessHandle.current().info().command().orElseThrow();
        Process child = new ProcessBuilder(java, "-Xcheck:jni",
                "-cp", System.getProperty("java.class.path"),
                "-D" + NativeLibraries.DIRECTORY_PROPERTY + "=" + System.getProperty(NativeLibraries.DIRECTORY_PROPERTY),
                AppleScriptChild.class.getName(), source).start();
        child.getOutputStream().close();
        if (!child.waitFor(60, TimeUnit.SECONDS)) {
            child.destroyForcibly();
            throw new AssertionError("child JVM did not finish");
        }
        String output = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        String errors = new String(child.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        Check.equal(0, child.exitValue(), "child exit status; its standard error: " + errors);
        Check.equal("returned", output, "the native returned");
        return errors;
    }
}
