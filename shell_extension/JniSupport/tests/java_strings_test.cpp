/*
 * Tests the string conversions against FakeJniEnv. Every code unit in kUnits must cross unchanged
 * in both directions, and every fetch must be released on each path. A pending exception must stay
 * pending. toJavaStringArray must hand out only the array and delete the class and element
 * references it makes, even when a step fails.
 */
#include "jni_support/java_strings.h"

#include <gtest/gtest.h>

#include "fake_jni_env.h"

namespace {

using platform::MaybeString;
using platform::String;

// The name feeds SCOPED_TRACE. Lone surrogates and the NUL are built from char16_t values, because
// a literal could not spell a lone surrogate and a NUL would cut it short.
struct UnitsCase {
    const char* name;
    String units;
};

// Code units that must cross unchanged in both directions.
const UnitsCase kUnits[] = {
    {"empty", u""},
    {"ascii", u"Pelloran"},
    {"non-ascii BMP", u"caf\u00e9 \u65e5\u672c"},
    {"surrogate pair", u"a\U0001F600b"},
    {"lone high surrogate", String{u'x', char16_t(0xD83D), u'y'}},
    {"lone low surrogate", String{char16_t(0xDE00), u'z'}},
    {"embedded NUL", String{u'a', u'\0', u'b'}},
};

// Each test gets a new fake, so its counters and its call list start empty.
class JavaStringConversionTest : public ::testing::Test {
  protected:
    FakeJniEnv fake;
    JNIEnv* env = fake.env();
};

// No call is recorded at all, so the null check must come before any fetch or length call.
TEST_F(JavaStringConversionTest, NullJavaStringIsNoStringWithoutCallingTheVm) {
    EXPECT_EQ(jni::fromJavaString(env, nullptr), std::nullopt);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(JavaStringConversionTest, FromJavaStringKeepsEveryCodeUnitAndReleasesThem) {
    for (const auto& c : kUnits) {
        SCOPED_TRACE(c.name);
        // The release count is compared per case, so a missing release is pinned to the case that
        // lost it.
        const int released = fake.charsReleased;
        EXPECT_EQ(jni::fromJavaString(env, fake.string(c.units)), MaybeString(c.units));
        EXPECT_EQ(fake.charsReleased, released + 1);
    }
    EXPECT_EQ(fake.charsFetched, fake.charsReleased);
}

// ExceptionCheck runs before GetStringLength, so the length is never asked for, yet the holder's
// destructor still releases the fetched units.
TEST_F(JavaStringConversionTest, ExceptionAfterTheFetchGivesEmptyStringReleasesAndStaysPending) {
    fake.raiseAfterGetStringChars = true;
    EXPECT_EQ(jni::fromJavaString(env, fake.string(u"lost")), MaybeString(u""));
    EXPECT_EQ(fake.charsFetched, 1);
    EXPECT_EQ(fake.charsReleased, 1);
    EXPECT_EQ(fake.stringLengthCalls, 0);
    EXPECT_TRUE(fake.exceptionPending);
}

// ScopedStringChars releases only what it fetched, so a null fetch leaves charsReleased at zero.
TEST_F(JavaStringConversionTest, FailedFetchGivesEmptyStringAndReleasesNothing) {
    fake.failGetStringChars = true;
    EXPECT_EQ(jni::fromJavaString(env, fake.string(u"lost")), MaybeString(u""));
    EXPECT_EQ(fake.charsReleased, 0);
    EXPECT_TRUE(fake.exceptionPending);
}

TEST_F(JavaStringConversionTest, ToJavaStringKeepsEveryCodeUnitInBothForms) {
    for (const auto& c : kUnits) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fake.object(jni::toJavaString(env, c.units)).units, c.units);
        EXPECT_EQ(fake.object(jni::toJavaStringOrNull(env, c.units)).units, c.units);
    }
}

TEST_F(JavaStringConversionTest, NoStringIsEmptyJavaStringOrNullByForm) {
    const jstring empty = jni::toJavaString(env, std::nullopt);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(fake.object(empty).units, u"");
    EXPECT_EQ(jni::toJavaStringOrNull(env, std::nullopt), nullptr);
    // Only toJavaString makes a string here, because the null form returns before reaching
    // NewString.
    EXPECT_EQ(fake.newStrings, 1);
}

TEST_F(JavaStringConversionTest, FailedNewStringGivesNullWithTheExceptionPending) {
    fake.failNewString = true;
    EXPECT_EQ(jni::toJavaString(env, String(u"x")), nullptr);
    EXPECT_EQ(jni::toJavaStringOrNull(env, String(u"x")), nullptr);
    EXPECT_TRUE(fake.exceptionPending);
}

// The nullopt entry makes no string and leaves a null slot.
TEST_F(JavaStringConversionTest, ArrayHoldsTheStringsInOrderAndDeletesEveryTemporaryRef) {
    const std::vector<MaybeString> strings = {String(u"one"), std::nullopt, String(u""),
                                              String(u"f\U0001F600ur")};
    const jobjectArray array = jni::toJavaStringArray(env, strings);
    ASSERT_NE(array, nullptr);
    const auto& elements = fake.object(array).elements;
    ASSERT_EQ(elements.size(), strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        SCOPED_TRACE(i);
        if (!strings[i]) {
            EXPECT_EQ(elements[i], nullptr);
        } else {
            EXPECT_EQ(fake.object(elements[i]).units, *strings[i]);
        }
    }
    // Five references are made: the class, the array and three strings. Four are deleted: the
    // class and the three strings.
    EXPECT_EQ(fake.calls.front(), "FindClass java/lang/String");
    // The class and each element are deleted; only the array goes to the caller.
    EXPECT_EQ(fake.localRefsDeleted, fake.localRefsMade - 1);
    EXPECT_FALSE(fake.exceptionPending);
}

TEST_F(JavaStringConversionTest, EmptyListGivesEmptyArray) {
    const jobjectArray array = jni::toJavaStringArray(env, {});
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(fake.object(array).elements.empty());
}

// The first DeleteLocalRef, before NewString, is the class leaving its inner scope. The last is
// the element, deleted after it is stored.
TEST_F(JavaStringConversionTest, ClassRefIsDeletedRightAfterTheArrayIsMade) {
    jni::toJavaStringArray(env, {String(u"a")});
    const std::vector<std::string> expected = {
        "FindClass java/lang/String", "NewObjectArray", "DeleteLocalRef", "NewString",
        "SetObjectArrayElement",      "DeleteLocalRef"};
    EXPECT_EQ(fake.calls, expected);
}

// stringsMade is how many strings succeeded before the failure.
struct ArrayFailure {
    const char* name;
    void (*inject)(FakeJniEnv&);
    int stringsMade;
};

TEST_F(JavaStringConversionTest, ArrayFailuresGiveNullPendingAndLeakNoRef) {
    const ArrayFailure failures[] = {
        {"class not found", [](FakeJniEnv& f) { f.failFindClass = true; }, 0},
        {"array not made", [](FakeJniEnv& f) { f.failNewObjectArray = true; }, 0},
        {"second element not made", [](FakeJniEnv& f) { f.failNewStringAfter = 1; }, 1},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // Its own fake per case keeps injected flags and counters from carrying over, and
        // constructing it makes it the target of the fake's JNI functions.
        FakeJniEnv local;
        failure.inject(local);
        EXPECT_EQ(jni::toJavaStringArray(local.env(), {String(u"a"), String(u"b"), String(u"c")}),
                  nullptr);
        EXPECT_TRUE(local.exceptionPending);
        // With the second element failing, three references are made (the class, the array and
        // "a"), and the early return deletes all three.
        EXPECT_EQ(local.localRefsDeleted, local.localRefsMade);
        // newStrings also counts the failed attempt, so one is taken off when a NewString failure
        // was injected: two attempts less one gives one.
        EXPECT_EQ(local.newStrings - (local.failNewStringAfter >= 0 ? 1 : 0), failure.stringsMade);
    }
}

}  // namespace
