/*
 * Checks that pools nest, release what was autoreleased into them when they end, including while
 * unwinding, and that autorelease needs an open pool.
 */
#include "platform/pool.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace {

// Counts live instances through the referenced int, so the test sees when each object is
// destroyed.
struct Tracked {
    explicit Tracked(int& alive) : alive(alive) { ++alive; }
    ~Tracked() { --alive; }
    int& alive;
};

TEST(PlatformPool, ReleasesItsObjectsWhenTheScopeEnds) {
    int alive = 0;
    {
        platform::Pool outer;
        platform::Pool::autorelease(std::make_shared<Tracked>(alive));
        {
            platform::Pool inner;
            platform::Pool::autorelease(std::make_shared<Tracked>(alive));
            EXPECT_EQ(platform::Pool::depth(), 2);
            EXPECT_EQ(alive, 2);
        }
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(platform::Pool::depth(), 0);
}

TEST(PlatformPool, ReleasesOnAnExceptionPath) {
    int alive = 0;
    try {
        platform::Pool pool;
        platform::Pool::autorelease(std::make_shared<Tracked>(alive));
        throw platform::Exception("TestException", "unwind");
    } catch (const platform::Exception&) {
    }
    EXPECT_EQ(alive, 0);
}

// No pool is open, so the call throws and the object is destroyed, never held.
TEST(PlatformPool, AutoreleaseWithoutAPoolIsAPlatformException) {
    int alive = 0;
    EXPECT_THROW(platform::Pool::autorelease(std::make_shared<Tracked>(alive)),
                 platform::Exception);
    EXPECT_EQ(alive, 0);
}

}  // namespace
