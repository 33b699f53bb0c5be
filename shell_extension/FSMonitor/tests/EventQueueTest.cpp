#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Helpers.h"

namespace fsmonitor {
namespace {

using platform::Dictionary;
using platform::Value;

Dictionary created(int index) {
    return {{u"type", Value(u"FSE_CREATE_FILE")},
            {u"path", Value(u"/w/d/file-" + platform::ascii(std::to_string(index)))},
            {u"vnode_type", Value(u"VREG")}};
}

std::vector<Dictionary> drain(EventQueue& queue) {
    const platform::DictionaryList list = queue.popAll();
    std::vector<Dictionary> events;
    platform::DictionaryList::Reader reader(list);
    while (auto event = reader.next()) events.push_back(std::move(*event));
    EXPECT_EQ(events.size(), list.size());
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
        EventQueue queue(byEncodedSize ? 1 << 20 : 4096, byEncodedSize ? 4096 : 1 << 30);
        for (int i = 0; i < 1000; ++i) queue.push(created(i));
        EXPECT_EQ(drain(queue), std::vector{kDroppedEvents});

        // Open again once the record is taken.
        queue.push(created(7));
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

}  // namespace
}  // namespace fsmonitor
