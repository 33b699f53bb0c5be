/*
 * Tests LogLimit with hand-made time points, so no real clock is read. admit returns a count when
 * a line of a kind may be written, that count being the lines of the same kind held back since the
 * last admitted one, and it returns nullopt while the kind's interval has not yet passed.
 */
#include "platform/log_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::LogLimit;
using namespace std::chrono_literals;

TEST(LogLimitTest, OneLineOfAKindPerIntervalThenCountsTheHeldBack) {
    LogLimit limit(1s);
    const LogLimit::Clock::time_point start{1h};
    EXPECT_EQ(limit.admit("refused", start), std::optional<std::size_t>(0));
    EXPECT_EQ(limit.admit("refused", start + 10ms), std::nullopt);
    EXPECT_EQ(limit.admit("refused", start + 999ms), std::nullopt);
    // At exactly one second the interval has passed, and the two calls held back at 10 ms and 999
    // ms are reported.
    EXPECT_EQ(limit.admit("refused", start + 1s), std::optional<std::size_t>(2));
    EXPECT_EQ(limit.admit("refused", start + 1500ms), std::nullopt);
    EXPECT_EQ(limit.admit("refused", start + 3s), std::optional<std::size_t>(1));
}

TEST(LogLimitTest, KindsAreLimitedApart) {
    LogLimit limit(1s);
    const LogLimit::Clock::time_point start{1h};
    EXPECT_TRUE(limit.admit("refused", start));
    EXPECT_TRUE(limit.admit("malformed", start));
    EXPECT_FALSE(limit.admit("refused", start + 1ms));
    EXPECT_FALSE(limit.admit("malformed", start + 1ms));
}

TEST(LogLimitTest, EndlessNewKindsShareOneEntryOnceTheMapIsFull) {
    LogLimit limit(1s);
    const LogLimit::Clock::time_point start{1h};
    int admitted = 0;
    // Every call uses the same time point, so each entry admits only once. 257 is one line for
    // each kind that got its own entry plus one line from the shared entry.
    for (int i = 0; i < 10000; ++i) {
        if (limit.admit("kind " + std::to_string(i), start)) ++admitted;
    }
    // Every kind up to the cap gets its first line; all later ones share one.
    EXPECT_EQ(admitted, 257);
}

}  // namespace
