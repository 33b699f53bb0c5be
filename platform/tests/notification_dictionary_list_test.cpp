/*
 * Tests that a DictionaryList of string-only dictionaries gives every element back in order
 * through a Reader, refuses other values, holds bursts of similar paths in far fewer bytes than
 * their encoding, and, posted through the notification center, arrives as the same array posted
 * whole. readAll drains a fresh Reader on each call, so every call starts again from the first
 * element. The posting test builds a NotificationNamespace and an ObserverThread before it posts,
 * so the observer is listening when the list goes out.
 */
#include "platform/dictionary_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "notification_test_support.h"
#include "platform/notification_center.h"

namespace {

using namespace notification_test;
using platform::Array;
using platform::Dictionary;
using platform::DictionaryList;
using platform::String;
using platform::Value;

// Elements whose places change from one to the next: longer, shorter, other
// keys, strings that end where the previous one goes on, odd code units.
const std::vector<Dictionary> kElements = {
    {{u"type", Value(u"FSE_CREATE_FILE")}, {u"path", Value(u"/w/a/file-1")}, {u"vnode_type", Value(u"VREG")}},
    {{u"type", Value(u"FSE_CREATE_FILE")}, {u"path", Value(u"/w/a/file-12")}, {u"vnode_type", Value(u"VREG")}},
    {{u"type", Value(u"FSE_RENAME")}, {u"path", Value(u"/w/a/file-1")}, {u"second_path", Value(u"/w/b")}, {u"vnode_type", Value(u"VDIR")}},
    {{u"type", Value(u"FSE_SCAN")}},
    {},
    {{u"", Value(u"")}, {u"path", Value(String{u'/', char16_t(0xD800), u'\0', u'x'})}},
    {{u"type", Value(u"FSE_DELETE")}, {u"path", Value(u"/w/a/file-1\u00e9")}, {u"vnode_type", Value(u"VREG")}},
};

// Drains a new Reader until next() gives an empty optional; because each call builds its own
// Reader, earlier reads never move where this one starts.
std::vector<Dictionary> readAll(const DictionaryList& list) {
    std::vector<Dictionary> read;
    DictionaryList::Reader reader(list);
    while (auto element = reader.next()) read.push_back(std::move(*element));
    return read;
}

// The seven kElements include an empty dictionary, an empty key, an unpaired surrogate and a NUL,
// and the vector comparison checks both the count and every element.
TEST(DictionaryList, GivesBackEveryElementInOrder) {
    DictionaryList list;
    for (const auto& element : kElements) list.append(element);
    EXPECT_EQ(list.size(), kElements.size());
    EXPECT_EQ(readAll(list), kElements);
    EXPECT_EQ(readAll(list), kElements) << "a second reader starts from the beginning";
    // An empty list yields no elements at all, not one empty dictionary.
    EXPECT_TRUE(readAll(DictionaryList()).empty());
}

TEST(DictionaryList, HoldsStringsOnly) {
    DictionaryList list;
    // Array and dictionary values are refused with invalid_argument, and a refused append leaves
    // nothing behind: the list stays empty and holds zero bytes.
    EXPECT_THROW(list.append({{u"events", Value(Array{})}}), std::invalid_argument);
    EXPECT_THROW(list.append({{u"k", Value(Dictionary{})}}), std::invalid_argument);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.heldBytes(), 0u);
}

// Events about neighbouring paths, as a burst gives them, take a small part
// of what they take in the notification.
TEST(DictionaryList, NeighbouringPathsAreHeldCompactly) {
    DictionaryList list;
    const String folder = u"/home/user/projects/pelloran/build/output/generated/sources/";
    for (int i = 0; i < 10000; ++i) {
        list.append({{u"type", Value(u"FSE_CREATE_FILE")},
                     {u"path", Value(folder + u"file-" + platform::ascii(std::to_string(i)))},
                     {u"vnode_type", Value(u"VREG")}});
    }
    // The bound is a factor of eight: for 10000 entries sharing one long folder, heldBytes must
    // stay below one eighth of encodedBytes.
    EXPECT_LT(list.heldBytes() * 8, list.encodedBytes());
}

// Posted from the list, the payload is the very one that the same array
// posted whole gives.
TEST(DictionaryList, APostOfTheListArrivesAsTheArray) {
    NotificationNamespace space;
    ObserverThread observer(u"qk_event");
    DictionaryList list;
    Array array;
    // 3000 rounds of the seven elements give 21000 entries, in the same order in the list and the
    // array.
    for (int round = 0; round < 3000; ++round) {
        for (const auto& element : kElements) {
            list.append(element);
            array.push_back(element);
        }
    }
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    center.post(u"qk_event", u"events", list);
    // An empty list is posted too; it arrives as an "events" key holding an empty array, not as
    // missing user information.
    center.post(u"qk_event", u"events", DictionaryList());
    const auto received = observer.waitFor(2);
    // ASSERT stops the test before received[1] is indexed if fewer than two notifications came.
    ASSERT_EQ(received.size(), 2u);
    Dictionary expected;
    expected.emplace(u"events", Value(std::move(array)));
    // EXPECT_TRUE with == instead of EXPECT_EQ, so a failure does not print two 21000-element
    // values.
    EXPECT_TRUE(received[0].userInfo == Value(std::move(expected)));
    EXPECT_EQ(received[1].userInfo, Value(Dictionary{{u"events", Value(Array{})}}));
}

}  // namespace
