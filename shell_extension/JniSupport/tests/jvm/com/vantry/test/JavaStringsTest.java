package com.vantry.test;

import static com.vantry.test.Check.equal;
import static com.vantry.test.Check.isNull;

import com.vantry.standin.NativeLibraries;
import java.util.List;

public final class JavaStringsTest {
    private record Text(String name, String value) {}

    // Code units that must cross unchanged both ways.
    private static final List<Text> TEXTS = List.of(
            new Text("empty", ""),
            new Text("ascii", "Pelloran"),
            new Text("non-ascii BMP", "caf\u00e9 \u65e5\u672c"),
            new Text("surrogate pair", "a\uD83D\uDE00b"),
            new Text("lone high surrogate", "x\uD83Dy"),
            new Text("lone low surrogate", "\uDE00z"),
            new Text("embedded NUL", "a\u0000b"),
            new Text("long", "\uD83D\uDE00x".repeat(100_000)));

    public static void main(String[] args) {
        NativeLibraries.load("JavaStringsProbe");
        TestRun run = new TestRun();

        run.table("round trip keeps every code unit", TEXTS, Text::name, text -> {
            equal(text.value(), JavaStringsProbe.roundTrip(text.value()), "libDeskGlue form");
            equal(text.value(), JavaStringsProbe.roundTripOrNull(text.value()), "libDirSentry form");
        });

        run.test("null is no string: empty in one form, null in the other", () -> {
            equal("", JavaStringsProbe.roundTrip(null), "libDeskGlue form");
            isNull(JavaStringsProbe.roundTripOrNull(null), "libDirSentry form");
        });

        run.table("String[] holds the list in order", List.of(
                new String[] {},
                new String[] {"one", "two", "three"},
                new String[] {"a", null, ""},
                new String[] {"\uD83D\uDE00", "\uDE00", "\u0000"}),
                strings -> strings.length + " strings",
                strings -> equal(strings, JavaStringsProbe.toArray(strings), "array"));

        run.test("exception pending after the fetch: empty string, exception reaches the caller", () -> {
            IllegalStateException thrown = Check.throwsExactly(IllegalStateException.class,
                    () -> JavaStringsProbe.fetchWithExceptionPending("lost", "raised first"), "native");
            equal("raised first", thrown.getMessage(), "the exception is the one raised");
            equal("", JavaStringsProbe.lastFetch(), "conversion");
        });

        run.test("C++ exceptions stop at the boundary with the failure value", () -> {
            isNull(JavaStringsProbe.throwInGuard(), "String native");
            equal(false, JavaStringsProbe.throwInPool(), "boolean native with a pool");
        });

        run.finish();
    }
}
