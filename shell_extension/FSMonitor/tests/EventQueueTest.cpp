/*
 * Checks EventQueue through push and popAll alone: events come back in order and the queue
 * empties; past either bound the backlog becomes one FSE_SCAN record, and the queue opens again
 * after a drain; below the bound nothing is lost; and a large backlog leaves in batches that each
 * fit a notification.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Helpers.h"

namespace fsmonitor {
namespace {

using platform::Dictionary;
using platform::Value;

// A short create event whose path ends in its index, so every event differs and a change of order
// shows.
Dictionary created(int index) {
    return {{u"type", Value(u"FSE_CREATE_FILE")},
            {u"path", Value(u"/w/d/file-" + platform::ascii(std::to_string(index)))},
            {u"vnode_type", Value(u"VREG")}};
}

// Decodes a batch with its Reader until next() gives nothing, and checks that the count decoded
// matches the size the list reports.
std::vector<Dictionary> read(const platform::DictionaryList& list) {
    std::vector<Dictionary> events;
    platform::DictionaryList::Reader reader(list);
    while (auto event = reader.next()) events.push_back(std::move(*event));
    EXPECT_EQ(events.size(), list.size());
    return events;
}

// Every batch, in order, as one run of events.
std::vector<Dictionary> drain(EventQueue& queue) {
    std::vector<Dictionary> events;
    for (const auto& batch : queue.popAll()) {
        // push opens a batch only to append to it at once, so popAll should never give an empty
        // one.
        EXPECT_FALSE(batch.empty());
        for (auto& event : read(batch)) events.push_back(std::move(event));
    }
    return events;
}

const Dictionary kDroppedEvents{{u"type", Value(u"FSE_SCAN")}};

TEST(EventQueue, GivesTheEventsInTheirOrderAndEmptiesItself) {
    EventQueue queue;
    for (int i = 0; i < 3; ++i) queue.push(created(i));
    EXPECT_EQ(drain(queue), (std::vector{created(0), created(1), created(2)}));
    EXPECT_TRUE(queue.popAll().empty());
}

TEST(EventQueue, PastTheBoundTheBacklogBecomesOneDroppedEventsRecord) {
    for (const bool byEncodedSize : {false, true}) {
        SCOPED_TRACE(byEncodedSize ? "encoded bound" : "held bound");
        // Each pass makes one bound tiny and the other far out of reach, so only the bound under
        // test can trip.
        EventQueue queue(byEncodedSize ? 1 << 20 : 4096, byEncodedSize ? 4096 : 1 << 30);
        for (int i = 0; i < 1000; ++i) queue.push(created(i));
        EXPECT_EQ(drain(queue), std::vector{kDroppedEvents});

        // Open again once the record is taken.
        queue.push(created(7));
        // popAll clears the overflow flag, so this event is kept rather than ignored.
        EXPECT_EQ(drain(queue), std::vector{created(7)});
    }
}

TEST(EventQueue, BelowTheBoundNothingIsDropped) {
    EventQueue queue(4096, 1 << 30);
    std::vector<Dictionary> pushed;
    for (int i = 0; i < 20; ++i) {
        pushed.push_back(created(i));
        queue.push(pushed.back());
    }
    EXPECT_EQ(drain(queue), pushed);
}

TEST(EventQueue, ABacklogLargerThanANotificationLeavesInBatchesThatEachFitOne) {
    // Long neighbouring paths: held compactly, yet each takes kilobytes in a
    // notification, so the backlog passes what a receiver takes in one.
    const std::u16string folder = u"/w/" + std::u16string(2000, u'd') + u"/";
    auto longCreated = [&](int index) {
        return Dictionary{{u"type", Value(u"FSE_CREATE_FILE")},
                          {u"path", Value(folder + platform::ascii(std::to_string(index)))}};
    };
    EventQueue queue;
    const std::uint64_t receiverTakes = platform::DistributedNotificationCenter::kMaxNotificationBytes;
    platform::DictionaryList all;  // measures what one notification of everything would take
    int pushed = 0;
    // Pushes until a single notification of everything would take more than twice what a receiver
    // takes, which forces more than two batches.
    for (; all.encodedBytes() <= 2 * receiverTakes; ++pushed) {
        queue.push(longCreated(pushed));
        all.append(longCreated(pushed));
    }

    int next = 0;
    const auto batches = queue.popAll();
    for (const auto& batch : batches) {
        // Each batch stays under the receiver's limit with 4096 bytes to spare, even with the one
        // event that may carry it past the batch bound.
        EXPECT_LT(batch.encodedBytes(), receiverTakes - 4096);
        for (const auto& event : read(batch)) EXPECT_EQ(event, longCreated(next++));
    }
    EXPECT_EQ(next, pushed);
    EXPECT_GT(batches.size(), 2u);
    EXPECT_TRUE(queue.popAll().empty());
}

}  // namespace
}  // namespace fsmonitor
