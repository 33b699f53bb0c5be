/*
 * Checks that jni::guard hands back the body's result and turns any thrown value (a
 * platform::Exception, a standard exception or a bare int) into the failure value it was given.
 * The expectations fix those values: -1, JNI_FALSE, 0, 1 and null. The form without a failure
 * value runs a void body and lets nothing escape. guardInPool also runs the body inside a
 * platform::Pool, which keeps autoreleased objects alive while the body runs and drops them when
 * it returns or throws.
 */
#include "jni_support/native_boundary.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/exception.h"

namespace {

// Counts how many are alive, to see what a pool released.
struct Tracked {
    // Static, so it is shared by every test; each check after a pool ends expects 0, so an object
    // the pool failed to drop would show up in that count.
    static inline int alive = 0;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};

TEST(NativeBoundaryTest, ResultPassesThroughAndExceptionsGiveTheFailureValue) {
    EXPECT_EQ(jni::guard("n", jni::kFailedProcessId, [] { return jint{42}; }), 42);
    EXPECT_EQ(jni::guard("n", jni::kFailedProcessId,
                         []() -> jint { throw platform::Exception("NSGenericException", "x"); }),
              -1);
    EXPECT_EQ(
        jni::guard("n", jni::kFailedBoolean, []() -> jboolean { throw std::runtime_error("x"); }),
        JNI_FALSE);
    EXPECT_EQ(jni::guard("n", jni::kFailedCreationTime, []() -> jlong { throw 7; }), 0);
    EXPECT_EQ(jni::guard("n", jni::kDirSentryResult, []() -> jint { throw 7; }), 1);
    // A non-null pointer that is only compared and never dereferenced, its own address recast, to
    // show that an object result comes back unchanged.
    jstring made = reinterpret_cast<jstring>(&made);
    EXPECT_EQ(jni::guard("n", jni::kFailedObject, [&] { return made; }), made);
    EXPECT_EQ(jni::guard("n", jni::kFailedObject, []() -> jstring { throw 7; }), nullptr);
}

TEST(NativeBoundaryTest, VoidNativeStopsTheException) {
    bool ran = false;
    jni::guard("n", [&] {
        ran = true;
        throw std::runtime_error("x");
    });
    EXPECT_TRUE(ran);
}

TEST(NativeBoundaryTest, PoolLivesForTheBodyAndIsReleasedOnEveryPath) {
    // The shared_ptr temporary dies at the end of the statement, so Tracked::alive stays at 1 only
    // while the pool holds the object.
    const auto autoreleaseOne = [] { platform::Pool::autorelease(std::make_shared<Tracked>()); };
    EXPECT_EQ(jni::guardInPool("n", jni::kFailedBoolean,
                               [&]() -> jboolean {
                                   autoreleaseOne();
                                   EXPECT_EQ(platform::Pool::depth(), 1);
                                   EXPECT_EQ(Tracked::alive, 1);
                                   return JNI_TRUE;
                               }),
              JNI_TRUE);
    EXPECT_EQ(Tracked::alive, 0);

    // On a throw the object result becomes null, and the pool still drops what was autoreleased in
    // it.
    EXPECT_EQ(jni::guardInPool("n", jni::kFailedObject,
                               [&]() -> jintArray {
                                   autoreleaseOne();
                                   throw platform::Exception("NSRangeException", "x");
                               }),
              nullptr);
    EXPECT_EQ(Tracked::alive, 0);

    jni::guardInPool("n", [&] {
        autoreleaseOne();
        throw std::runtime_error("x");
    });
    EXPECT_EQ(Tracked::alive, 0);
    // Depth is back to 0 even after the void body threw, so the pool was popped on that path too.
    EXPECT_EQ(platform::Pool::depth(), 0);
}

}  // namespace
