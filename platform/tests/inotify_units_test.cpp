// The pure units of the folder trees: the watch bookkeeping and what an event
// says happened.
#include <sys/inotify.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "inotify/event_kind.h"
#include "inotify/watch_tree.h"

namespace platform::inotify {
namespace {

// Puts the watch numbers in ascending order, so a comparison does not depend on the order
// removeAtOrBelow or removeRoot returns them in.
std::vector<int> sorted(std::vector<int> watches) {
    std::sort(watches.begin(), watches.end());
    return watches;
}

// A prefix counts only where it ends at a '/' or at the end of the path, so "/Wx" is not below
// "/W". "/" joins its child without an extra slash, so childPath("/", "a") gives "/a" and not
// "//a".
TEST(InotifyPaths, AtOrBelowNeedsAComponentBoundary) {
    EXPECT_TRUE(isAtOrBelow("/W", "/W"));
    EXPECT_TRUE(isAtOrBelow("/W/a/b", "/W"));
    EXPECT_TRUE(isAtOrBelow("/W", "/"));
    EXPECT_FALSE(isAtOrBelow("/Wx", "/W"));
    EXPECT_FALSE(isAtOrBelow("/", "/W"));
    EXPECT_EQ("/W", parentOf("/W/a"));
    EXPECT_EQ("/", parentOf("/W"));
    EXPECT_EQ("/W/a", childPath("/W", "a"));
    EXPECT_EQ("/a", childPath("/", "a"));
}

TEST(InotifyWatchTree, AMovedFolderTakesItsDescendantsButNoSiblingWithTheSamePrefix) {
    WatchTree tree;
    tree.add(1, "/W/a");
    tree.add(2, "/W/a/b");
    tree.add(3, "/W/a/b/c");
    tree.add(4, "/W/a-b");  // sorts between "/W/a" and "/W/a/"
    tree.add(5, "/W/ab");
    // Renaming "/W/a" rewrites the prefix of watches 1 to 3. Watches 4 and 5 share the characters
    // "/W/a" but not the component boundary, so they keep their paths, and the count stays five
    // because a move changes paths, not membership.
    tree.move("/W/a", "/W/z");
    EXPECT_EQ("/W/z", tree.pathOf(1));
    EXPECT_EQ("/W/z/b", tree.pathOf(2));
    EXPECT_EQ("/W/z/b/c", tree.pathOf(3));
    EXPECT_EQ("/W/a-b", tree.pathOf(4));
    EXPECT_EQ("/W/ab", tree.pathOf(5));
    EXPECT_FALSE(tree.watches("/W/a/b"));
    EXPECT_TRUE(tree.watches("/W/z/b/c"));
    EXPECT_EQ(5u, tree.size());
}

TEST(InotifyWatchTree, RemovalTakesTheFolderAndWhatLiesBelowOnly) {
    WatchTree tree;
    tree.add(1, "/W/a");
    tree.add(2, "/W/a/b");
    tree.add(3, "/W/a-b");
    // Watch 3 at "/W/a-b" survives, so one of the three entries remains.
    EXPECT_EQ((std::vector<int>{1, 2}), sorted(tree.removeAtOrBelow("/W/a")));
    EXPECT_EQ(1u, tree.size());
    EXPECT_FALSE(tree.pathOf(2));
}

TEST(InotifyWatchTree, TheSameFolderReachedTwiceIsNotFollowed) {
    WatchTree tree;
    // The same number at the same path is accepted again. The same number under a different path
    // is refused and the first path is kept, so a folder reached a second time through a loop is
    // not followed.
    EXPECT_TRUE(tree.add(7, "/W/a"));
    EXPECT_TRUE(tree.add(7, "/W/a"));
    EXPECT_FALSE(tree.add(7, "/W/loop/a"));
    EXPECT_EQ("/W/a", tree.pathOf(7));
}

TEST(InotifyWatchTree, AFolderMadeAgainReplacesItsOldWatch) {
    WatchTree tree;
    // Two watch numbers for one path: the later add takes the path, so forgetting the earlier
    // number must not remove it.
    tree.add(1, "/W/a");
    tree.add(2, "/W/a");  // deleted and made again before the old watch's drop was read
    tree.forget(1);       // the drop, read late, leaves the new watch alone
    EXPECT_EQ("/W/a", tree.pathOf(2));
    EXPECT_TRUE(tree.watches("/W/a"));
}

TEST(InotifyWatchTree, AFolderRenamedOverAnotherKeepsThePathWhenTheReplacedWatchIsDropped) {
    WatchTree tree;
    ASSERT_TRUE(tree.add(1, "/r/a"));
    ASSERT_TRUE(tree.add(2, "/r/b"));
    // After the move both watches may claim "/r/b". Forgetting 2 must leave watch 1 holding that
    // path, and a later removal finds only watch 1.
    tree.move("/r/a", "/r/b");
    // The replaced folder's watch is dropped by the kernel after the rename.
    tree.forget(2);
    EXPECT_TRUE(tree.watches("/r/b"));
    EXPECT_EQ(tree.pathOf(1), "/r/b");
    EXPECT_EQ(tree.removeAtOrBelow("/r/b"), std::vector<int>{1});
    EXPECT_EQ(tree.size(), 0u);
}

TEST(InotifyWatchTree, ARemovedRootKeepsWhatAnotherRootCovers) {
    WatchTree tree;
    tree.addRoot("/W");
    tree.addRoot("/W/sub");
    tree.add(1, "/W");
    tree.add(2, "/W/x");
    tree.add(3, "/W/sub");
    tree.add(4, "/W/sub/y");
    // rootOf picks the deepest root at or above the path. "/W/sub/y/z" lies under both roots and
    // gets "/W/sub", while "/V" lies under none.
    EXPECT_EQ("/W/sub", tree.rootOf("/W/sub/y/z"));
    EXPECT_EQ("/W", tree.rootOf("/W/x"));
    EXPECT_FALSE(tree.rootOf("/V"));
    // Removing "/W" drops only the watches no other root covers, so 3 and 4 stay with "/W/sub".
    // Removing the same root a second time returns nothing.
    EXPECT_EQ((std::vector<int>{1, 2}), sorted(tree.removeRoot("/W")));
    EXPECT_TRUE(tree.watches("/W/sub/y"));
    EXPECT_EQ((std::vector<int>{}), tree.removeRoot("/W"));
    EXPECT_EQ((std::vector<int>{3, 4}), sorted(tree.removeRoot("/W/sub")));
    EXPECT_EQ(0u, tree.size());
}

TEST(InotifyEventKind, EachMaskSaysOneThing) {
    // Each row pairs a mask, and whether the event carried a name, with the expected Happening. A
    // named IN_ATTRIB is a file's attributes, and an unnamed one with IN_ISDIR is the watched
    // folder's. An unnamed IN_MODIFY and a named IN_OPEN give Nothing.
    const struct {
        std::uint32_t mask;
        bool named;
        Happening expected;
    } cases[] = {
        {IN_Q_OVERFLOW, false, Happening::QueueOverflowed},
        {IN_IGNORED, false, Happening::WatchDropped},
        {IN_UNMOUNT, false, Happening::Unmounted},
        {IN_DELETE_SELF, false, Happening::FolderDeleted},
        {IN_MOVE_SELF, false, Happening::FolderMoved},
        {IN_ATTRIB | IN_ISDIR, false, Happening::FolderAttributes},
        {IN_CREATE, true, Happening::Created},
        {IN_CREATE | IN_ISDIR, true, Happening::Created},
        {IN_DELETE, true, Happening::Deleted},
        {IN_MOVED_FROM | IN_ISDIR, true, Happening::MovedFrom},
        {IN_MOVED_TO, true, Happening::MovedTo},
        {IN_MODIFY, true, Happening::Written},
        {IN_CLOSE_WRITE, true, Happening::ClosedWritable},
        {IN_ATTRIB, true, Happening::Attributes},
        {IN_MODIFY, false, Happening::Nothing},
        {IN_OPEN, true, Happening::Nothing},
    };
    for (const auto& c : cases) {
        // The mask is printed in hex together with the name flag, so a failing row can be
        // identified.
        EXPECT_EQ(c.expected, happeningOf(c.mask, c.named)) << std::hex << c.mask << " " << c.named;
    }
}

}  // namespace
}  // namespace platform::inotify
