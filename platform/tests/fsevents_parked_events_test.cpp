/*
 * These tests check ParkedEvents, which holds the records of events whose directory can no longer
 * be resolved to a path. Each record is held under a directory handle and a name, and an optional
 * handle of the entry's own object links a directory's children to it. A later deleted(handle,
 * path) returns every record held below that handle with full paths, deepest first. A deletion
 * reported first is remembered, so park returns such records at once, already named. settle(time)
 * gives up events parked before that time as a single loss and forgets remembered deletions.
 */
#include <gtest/gtest.h>

#include "fsevents/parked_events.h"

namespace {

using namespace platform::fsevents;
using backend::ParkedEvents;
using backend::Record;
using Time = ParkedEvents::Time;

// A start a hundred seconds past the clock's epoch, so a moment just before it can still be
// formed.
const Time kStart = Time() + std::chrono::seconds(100);
const Time kLater = kStart + std::chrono::seconds(1);

// A bare deletion with no path; ParkedEvents fills in the path once a deletion of an ancestor
// names it.
std::vector<Record> deletion() {
    Record record;
    record.type = kDelete;
    return {record};
}

std::vector<std::string> paths(const std::vector<Record>& records) {
    std::vector<std::string> result;
    for (const Record& record : records) result.push_back(record.path);
    return result;
}

TEST(FsEventsParkedEvents, ATreeRemovedBottomUpComesOutWithItsTopDeletion) {
    ParkedEvents parked;
    // rm -rf top: top/a/f, then top/a, then top; only top's parent still exists.
    EXPECT_TRUE(parked.park("a", "f", deletion(), "", kStart).empty());
    // Passing "a" as the object handle links a to what is already parked under handle "a", so f
    // travels with it.
    EXPECT_TRUE(parked.park("top", "a", deletion(), "a", kStart).empty());
    EXPECT_TRUE(parked.park("top", "g", deletion(), "", kStart).empty());
    EXPECT_EQ(parked.size(), 3u);
    // The paths are built by walking down from "/w/top": a under top, then f under a.
    EXPECT_EQ(paths(parked.deleted("top", "/w/top")),
              (std::vector<std::string>{"/w/top/a/f", "/w/top/a", "/w/top/g"}))
        << "what a directory held comes out before the directory itself";
    EXPECT_EQ(parked.size(), 0u);
    // Nothing is left parked, so settling reports no loss.
    EXPECT_FALSE(parked.settle(kLater));
}

TEST(FsEventsParkedEvents, ADeletionSeenFirstNamesLaterEvents) {
    ParkedEvents parked;
    // Nothing is parked yet, but the deletion of "top" at "/top" is remembered.
    EXPECT_TRUE(parked.deleted("top", "/top").empty());
    // Because top's path is known, its entry a is named at once, and a's handle now resolves to
    // "/top/a" for later events.
    EXPECT_EQ(paths(parked.park("top", "a", deletion(), "a", kStart)),
              std::vector<std::string>{"/top/a"});
    EXPECT_EQ(paths(parked.park("a", "f", deletion(), "", kStart)),
              std::vector<std::string>{"/top/a/f"});
    EXPECT_EQ(parked.size(), 0u);
    EXPECT_FALSE(parked.settle(kLater));
}

TEST(FsEventsParkedEvents, AnUnnamedEventIsALossOnceTheQueueWasEmptyAfterIt) {
    ParkedEvents parked;
    parked.park("gone", "f", deletion(), "", kStart);
    // The event was parked at kStart, so settling at an earlier time keeps it.
    EXPECT_FALSE(parked.settle(kStart - std::chrono::milliseconds(1)))
        << "its directory's deletion may still be in the queue";
    EXPECT_EQ(parked.size(), 1u);
    // true means the parked event was given up and counts as a loss.
    EXPECT_TRUE(parked.settle(kLater));
    EXPECT_EQ(parked.size(), 0u);
    EXPECT_FALSE(parked.settle(kLater)) << "a loss is reported once";
}

TEST(FsEventsParkedEvents, DeletionsAreForgottenAtSettle) {
    ParkedEvents parked;
    parked.deleted("top", "/top");
    // Settling forgets the remembered deletion of "top" and reports no loss because nothing was
    // parked.
    EXPECT_FALSE(parked.settle(kStart));
    // With the deletion forgotten, an event under "top" is parked again rather than named.
    EXPECT_TRUE(parked.park("top", "f", deletion(), "", kLater).empty());
    EXPECT_EQ(parked.size(), 1u) << "a later directory with the same handle is not named";
}

}  // namespace
