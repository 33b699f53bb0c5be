/*
 * Checks creationTimeMillis one case at a time. Seconds are floored to whole seconds and
 * multiplied by 1000 when they fit a signed 32-bit count. Everything else, including NaN and
 * infinity, gives kOutOfRange, and no date gives 0.
 */
#include "creation_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Case {
    const char* name;
    std::optional<double> seconds;
    std::int64_t millis;
};

// This equals -2147483648 × 1000 = -2147483648000, the same value that the earliest second that
// fits produces. So that case and an out-of-range one give the same result.
constexpr std::int64_t kOutOfRange = -2147483648LL * 1000;

class CreationTime : public testing::TestWithParam<Case> {};

TEST_P(CreationTime, WholeSecondsThatFitTimes1000) {
    EXPECT_EQ(deskglue::creationTimeMillis(GetParam().seconds), GetParam().millis);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, CreationTime,
    testing::Values(Case{"no_date", std::nullopt, 0}, Case{"epoch", 0.0, 0},
                    Case{"after_epoch_floor", 1.9, 1000}, Case{"before_epoch_floor", -0.5, -1000},
                    Case{"whole_negative", -2.0, -2000},
                    Case{"last_second_that_fits", 2147483647.9, 2147483647000LL},
                    Case{"first_second_past_2038", 2147483648.0, kOutOfRange},
                    Case{"far_future", 1e12, kOutOfRange},
                    Case{"first_second_that_fits", -2147483648.0, -2147483648000LL},
                    Case{"before_1901", -2147483648.5, kOutOfRange},
                    Case{"not_a_number", std::numeric_limits<double>::quiet_NaN(), kOutOfRange},
                    Case{"infinity", std::numeric_limits<double>::infinity(), kOutOfRange}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
