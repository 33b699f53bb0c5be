#include "platform/power.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace platform::power;

TEST(PowerAssertions, EachHasAnIdOfItsOwnUntilReleased) {
    AssertionId first = 0;
    AssertionId second = 0;
    ASSERT_EQ(0, createAssertion(kNoIdleSleepAssertion, kAssertionLevelOn, first));
    ASSERT_EQ(0, createAssertion(kNoIdleSleepAssertion, kAssertionLevelOn, second));
    EXPECT_NE(0u, first);
    EXPECT_NE(first, second);
    auto held = heldAssertions();
    ASSERT_EQ(2u, held.size());
    EXPECT_EQ(first, held[0].id);
    EXPECT_EQ(kNoIdleSleepAssertion, held[0].type);
    EXPECT_EQ(kAssertionLevelOn, held[0].level);

    EXPECT_EQ(0, releaseAssertion(first));
    EXPECT_EQ(ENOENT, releaseAssertion(first));
    ASSERT_EQ(1u, heldAssertions().size());
    EXPECT_EQ(second, heldAssertions()[0].id);
    EXPECT_EQ(0, releaseAssertion(second));
    EXPECT_TRUE(heldAssertions().empty());
}

TEST(PowerAssertions, AnInvalidRequestLeavesTheIdAlone) {
    AssertionId id = 42;
    EXPECT_EQ(EINVAL, createAssertion("", kAssertionLevelOn, id));
    EXPECT_EQ(EINVAL, createAssertion(kNoIdleSleepAssertion, 7, id));
    EXPECT_EQ(42u, id);
    EXPECT_TRUE(heldAssertions().empty());
    EXPECT_EQ(ENOENT, releaseAssertion(0));
}

TEST(SystemActivity, ReportsAreCountedByKind) {
    const auto network = activityReports(kNetworkActivity);
    const auto other = activityReports(1);
    EXPECT_EQ(0, updateSystemActivity(kNetworkActivity));
    EXPECT_EQ(0, updateSystemActivity(kNetworkActivity));
    EXPECT_EQ(network + 2, activityReports(kNetworkActivity));
    EXPECT_EQ(other, activityReports(1));
}

}  // namespace
