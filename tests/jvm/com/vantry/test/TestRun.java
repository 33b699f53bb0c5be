package com.vantry.test;

import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;

/**
 * Runs named tests and tables of cases, each on its own so that one failure
 * does not hide the others, then reports and sets the process's exit status.
 */
public final class TestRun {
    /** One case of a table. */
    @FunctionalInterface
    public interface CaseBody<C> {
        void run(C testCase) throws Throwable;
    }

    private final List<String> failures = new ArrayList<>();
    private int passed;

    public void test(String name, Check.Body body) {
        try {
            body.run();
            passed++;
        } catch (Throwable failure) {
            failures.add(name + ": " + failure);
            System.err.println("FAILED " + name);
            failure.printStackTrace();
        }
    }

    public <C> void table(String name, List<C> cases, Function<C, String> caseName, CaseBody<C> body) {
        for (C testCase : cases) {
            test(name + " [" + caseName.apply(testCase) + "]", () -> body.run(testCase));
        }
    }

    /** Prints the summary and ends the process: status 0 only when every test passed. */
    public void finish() {
        for (String failure : failures) {
            System.err.println("FAILED " + failure);
        }
        System.out.println(passed + " passed, " + failures.size() + " failed");
        System.exit(failures.isEmpty() ? 0 : 1);
    }
}
