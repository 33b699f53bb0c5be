#include <gtest/gtest.h>

#include "fsevents/parked_events.h"

namespace {

using platform::fsevents::backend::ParkedEvents;
using Time = ParkedEvents::Time;

const Time kStart = Time() + std::chrono::seconds(100);
const Time kLater = kStart + std::chrono::seconds(1);

TEST(FsEventsParkedEvents, ATreeRemovedBottomUpIsCoveredByItsTopDeletion) {
    ParkedEvents parked;
    // rm -rf top: top/a/f, then top/a, then top; only top's parent still exists.
    parked.park("a", "", kStart);     // unlink top/a/f
    parked.park("top", "a", kStart);  // rmdir top/a
    EXPECT_EQ(parked.size(), 2u);
    parked.covered("top");  // rmdir top, at a known path
    EXPECT_EQ(parked.size(), 0u);
    EXPECT_FALSE(parked.settle(kLater));
}

TEST(FsEventsParkedEvents, ADeletionSeenFirstCoversLaterEvents) {
    ParkedEvents parked;
    parked.covered("top");
    parked.park("top", "a", kStart);
    parked.park("a", "", kStart);
    EXPECT_EQ(parked.size(), 0u);
    EXPECT_FALSE(parked.settle(kLater));
}

TEST(FsEventsParkedEvents, AnUncoveredEventIsALossOnceTheQueueWasEmptyAfterIt) {
    ParkedEvents parked;
    parked.park("gone", "", kStart);
    EXPECT_FALSE(parked.settle(kStart - std::chrono::milliseconds(1)))
        << "its directory's deletion may still be in the queue";
    EXPECT_EQ(parked.size(), 1u);
    EXPECT_TRUE(parked.settle(kLater));
    EXPECT_EQ(parked.size(), 0u);
    EXPECT_FALSE(parked.settle(kLater)) << "a loss is reported once";
}

TEST(FsEventsParkedEvents, DeletionsAreForgottenAtSettle) {
    ParkedEvents parked;
    parked.covered("top");
    EXPECT_FALSE(parked.settle(kStart));
    parked.park("top", "", kLater);
    EXPECT_EQ(parked.size(), 1u) << "a later directory with the same handle is not covered";
}

}  // namespace
