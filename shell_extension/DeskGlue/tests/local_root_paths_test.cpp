/*
 * Tests localRootPaths through a helper that fixes the home folder and counts as readable every
 * path outside a given set. The cases cover removable volumes dropping out with the order kept,
 * empty results, a null entry for an unreadable path, the home folder staying when it is also
 * listed as removable, and paths matched as whole strings.
 */
#include "local_root_paths.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using platform::MaybeString;
using platform::String;

const String kHome = u"/home/ann";

std::vector<MaybeString> roots(const std::vector<String>& local,
                               const std::vector<String>& removable,
                               const std::set<String>& unreadable = {}) {
    // The predicate is false only for paths in `unreadable`, so with the default empty set every
    // path counts as readable.
    return deskglue::localRootPaths(local, removable, kHome,
                                    [&](const String& path) { return !unreadable.contains(path); });
}

TEST(LocalRootPaths, RemovableVolumesLeaveInOrder) {
    EXPECT_EQ(
        roots({u"/", u"/media/stick", u"/data", u"/media/card"}, {u"/media/card", u"/media/stick"}),
        (std::vector<MaybeString>{u"/", u"/data"}));
}

TEST(LocalRootPaths, NothingLeftGivesAnEmptyList) {
    EXPECT_TRUE(roots({u"/media/stick"}, {u"/media/stick"}).empty());
    EXPECT_TRUE(roots({}, {}).empty());
}

TEST(LocalRootPaths, UnreadableTypeLeavesNoPathAtItsIndex) {
    // The unreadable path keeps its slot as nullopt instead of being dropped, so the result still
    // lines up index by index with the readable entries around it.
    EXPECT_EQ(roots({u"/", u"/broken", u"/data"}, {}, {u"/broken"}),
              (std::vector<MaybeString>{u"/", std::nullopt, u"/data"}));
}

TEST(LocalRootPaths, HomeListedAsRemovableStaysWhenLocal) {
    // Listing kHome twice as removable does not remove it while it is among the local volumes.
    EXPECT_EQ(roots({u"/", kHome}, {kHome, kHome, u"/media/stick"}),
              (std::vector<MaybeString>{u"/", kHome}));
    // Removable media are never added to the local volumes.
    EXPECT_EQ(roots({u"/"}, {kHome}), (std::vector<MaybeString>{u"/"}));
}

TEST(LocalRootPaths, PathsCompareAsWholeStrings) {
    // The trailing slash makes "/media/stick/" match neither entry, and no prefix matching removes
    // "/media/stick2".
    EXPECT_EQ(roots({u"/media/stick", u"/media/stick2"}, {u"/media/stick/"}),
              (std::vector<MaybeString>{u"/media/stick", u"/media/stick2"}));
}

}  // namespace
