/*
 * Tests platform::guarded. It returns the body's result, or the given failure value on any
 * exception; the form without a value still stops the exception. A Pool created inside the body is
 * released during unwinding.
 */
#include "platform/boundary.h"

#include <gtest/gtest.h>

#include "platform/pool.h"

namespace {

TEST(PlatformBoundary, ReturnsTheBodysResult) {
    EXPECT_EQ(platform::guarded("test", -1, [] { return 7; }), 7);
}

TEST(PlatformBoundary, StopsEveryKindOfExceptionWithTheFailureValue) {
    EXPECT_EQ(
        platform::guarded("test", -1, []() -> int { throw platform::Exception("Name", "reason"); }),
        -1);
    EXPECT_EQ(platform::guarded("test", -1, []() -> int { throw std::bad_alloc(); }), -1);
    // A thrown int, not derived from std::exception, is stopped too.
    EXPECT_EQ(platform::guarded("test", -1, []() -> int { throw 42; }), -1);
    bool ran = false;
    platform::guarded("test", [&] {
        ran = true;
        throw platform::Exception("Name", "reason");
    });
    EXPECT_TRUE(ran);
}

TEST(PlatformBoundary, ThePoolOfTheBodyIsReleased) {
    platform::guarded("test", [] {
        platform::Pool pool;
        throw platform::Exception("Name", "reason");
    });
    // A depth back at zero shows the Pool's destructor ran while unwinding.
    EXPECT_EQ(platform::Pool::depth(), 0);
}

}  // namespace
