/*
 * Checks DirectoryTree, which stores each directory as a key with a parent key and a name. Its
 * path() joins the names up to a root added with addRoot and returns nullopt when that chain
 * cannot be followed. Moves, scheduled removals and a parent cycle are each checked against the
 * paths they lead to.
 */
#include <gtest/gtest.h>

#include "fsevents/directory_tree.h"

namespace {

using platform::fsevents::backend::DirectoryTree;

// root "/" -> home -> user -> docs
DirectoryTree sample() {
    DirectoryTree tree;
    tree.addRoot("R", "/");
    tree.add("H", "R", "home");
    tree.add("U", "H", "user");
    tree.add("D", "U", "docs");
    return tree;
}

TEST(FsEventsDirectoryTree, BuildsPathsFromTheRoot) {
    const DirectoryTree tree = sample();
    EXPECT_EQ(tree.path("R"), "/");
    EXPECT_EQ(tree.path("H"), "/home");
    EXPECT_EQ(tree.path("D"), "/home/user/docs");
    EXPECT_EQ(tree.path("X"), std::nullopt);
}

TEST(FsEventsDirectoryTree, RootsOtherThanSlashJoinWithOneSeparator) {
    DirectoryTree tree;
    tree.addRoot("M", "/mnt/disk");
    tree.add("A", "M", "a");
    EXPECT_EQ(tree.path("A"), "/mnt/disk/a");
}

TEST(FsEventsDirectoryTree, ARenameMovesEverythingBelow) {
    DirectoryTree tree = sample();
    tree.add("T", "R", "tmp");
    // Re-parenting U under T as "other" carries D along; afterwards knownElsewhere holds only for
    // U's former parent and name.
    tree.move("U", "T", "other");
    EXPECT_EQ(tree.path("D"), "/tmp/other/docs");
    EXPECT_TRUE(tree.knownElsewhere("U", "H", "user"));
    EXPECT_FALSE(tree.knownElsewhere("U", "T", "other"));
    EXPECT_FALSE(tree.knownElsewhere("unknown", "H", "user"));
    // Moving a key that was never added is ignored rather than creating it.
    tree.move("unknown", "T", "x");
    EXPECT_FALSE(tree.contains("unknown")) << "a rename does not make a directory known";
}

TEST(FsEventsDirectoryTree, AnUnknownAncestorLeavesThePathUnknown) {
    DirectoryTree tree;
    // P was never added, so C's chain of parents stops short of any root.
    tree.add("C", "P", "child");
    EXPECT_EQ(tree.path("C"), std::nullopt);
}

TEST(FsEventsDirectoryTree, DeletedDirectoriesStayUntilRemovedOnSchedule) {
    DirectoryTree tree = sample();
    tree.scheduleRemoval("D");
    EXPECT_EQ(tree.path("D"), "/home/user/docs") << "events queued before still resolve";
    tree.removeScheduled();
    EXPECT_EQ(tree.path("D"), std::nullopt);
}

TEST(FsEventsDirectoryTree, ACycleLeftByMissedEventsIsUnknownNotAHang) {
    DirectoryTree tree = sample();
    // H now sits below D, so the chain of parents from D loops back to D.
    tree.move("H", "D", "loop");
    EXPECT_EQ(tree.path("D"), std::nullopt);
}

}  // namespace
