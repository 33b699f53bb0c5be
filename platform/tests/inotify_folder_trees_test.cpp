// The folder trees on real folders: every change made on this machine comes
// out as a record, in order, and what cannot be followed becomes a rescan.
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/folder_trees.h"
#include "scratch_folder.h"

namespace platform {

// gtest prints failures through this, found beside the type.
void PrintTo(const FolderChange& change, std::ostream* out) {
    *out << "{" << static_cast<int>(change.kind) << "," << static_cast<int>(change.fileKind) << ","
         << change.path << "," << change.secondPath << "}";
}

namespace {

namespace fs = std::filesystem;
using Kind = FolderChange::Kind;
using FileKind = FolderChange::FileKind;

// Creates or truncates the file; empty text still creates it.
void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// Each test gets a scratch folder holding W, watched as a tree from the start, and outside, which
// is never watched unless a test adds it.
class FolderTreesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(root);
        fs::create_directory(outside);
        // The callback records every folder it is asked about and answers yes only for folders a
        // test put in elsewhere.
        trees = FolderTrees::open([this](const std::string& folder) {
            askedElsewhere.insert(folder);
            return elsewhere.count(folder) != 0;
        });
        ASSERT_TRUE(trees);
        // addTree returns the changes it could not follow, so an empty result means the whole tree
        // is watched.
        EXPECT_TRUE(trees->addTree(root).empty());
    }

    // Everything read until the descriptor stays quiet for a while.
    std::vector<FolderChange> drain() {
        std::vector<FolderChange> all;
        pollfd readable{trees->descriptor(), POLLIN, 0};
        // Stops once 200 ms pass with nothing readable, so changes that arrive later than that are
        // left for the next drain.
        while (::poll(&readable, 1, 200) > 0) {
            for (auto& change : trees->readChanges()) all.push_back(std::move(change));
        }
        return all;
    }

    // Builds an expected record; the second path stays empty except for renames.
    FolderChange change(Kind kind, FileKind fileKind, const fs::path& path,
                        const fs::path& second = {}) {
        return FolderChange{kind, fileKind, path.string(), second.string()};
    }

    ScratchFolder scratch{"inotify-trees"};
    const fs::path root = scratch / "W";
    const fs::path outside = scratch / "outside";
    std::set<std::string> elsewhere;
    std::set<std::string> askedElsewhere;
    std::unique_ptr<FolderTrees> trees;
};

// Writing "one" gives Created and then ContentModified, but g, closed without a write, gives only
// Created; a rename inside the tree is one Renamed record with both paths.
TEST_F(FolderTreesTest, FileOperationsComeOutInOrder) {
    write(root / "f", "one");
    std::ofstream(root / "g").close();  // opened for writing, closed unwritten
    fs::rename(root / "f", root / "h");
    fs::create_directory(root / "d");
    EXPECT_EQ((std::vector<FolderChange>{
                  change(Kind::Created, FileKind::Regular, root / "f"),
                  change(Kind::ContentModified, FileKind::Regular, root / "f"),
                  change(Kind::Created, FileKind::Regular, root / "g"),
                  change(Kind::Renamed, FileKind::Regular, root / "f", root / "h"),
                  change(Kind::Created, FileKind::Directory, root / "d"),
              }),
              drain());
    // d was created under the tree just before, and its file is reported, so a new folder is
    // watched as soon as it appears; chmod shows up as StatChanged and a symlink keeps its own
    // file kind.
    fs::rename(root / "h", root / "d" / "h");
    fs::permissions(root / "d" / "h", fs::perms::owner_read);
    fs::create_symlink("g", root / "link");
    fs::remove(root / "d" / "h");
    EXPECT_EQ((std::vector<FolderChange>{
                  change(Kind::Renamed, FileKind::Regular, root / "h", root / "d" / "h"),
                  change(Kind::StatChanged, FileKind::Regular, root / "d" / "h"),
                  change(Kind::Created, FileKind::SymbolicLink, root / "link"),
                  change(Kind::Deleted, FileKind::Regular, root / "d" / "h"),
              }),
              drain());
}

// Renaming a folder gives one Renamed record, and a file made under its old child b is reported at
// the new path.
TEST_F(FolderTreesTest, AMovedFolderKeepsItsDescendantsWatchedUnderTheirNewPaths) {
    fs::create_directories(root / "a" / "b");
    drain();
    fs::rename(root / "a", root / "z");
    write(root / "z" / "b" / "f", "");
    EXPECT_EQ((std::vector<FolderChange>{
                  change(Kind::Renamed, FileKind::Directory, root / "a", root / "z"),
                  change(Kind::Created, FileKind::Regular, root / "z" / "b" / "f"),
              }),
              drain());
}

TEST_F(FolderTreesTest, AMoveOutIsADeletionAndAMoveInACreationWithWhatItHolds) {
    fs::create_directories(root / "d" / "e");
    drain();
    // A folder moved out is reported as deleted, and what is written in it afterwards is not
    // heard.
    fs::rename(root / "d", outside / "d");
    write(outside / "d" / "e" / "unheard", "");
    EXPECT_EQ((std::vector<FolderChange>{change(Kind::Deleted, FileKind::Directory, root / "d")}),
              drain());
    fs::rename(outside / "d", root / "back");
    // Listed, since it may have changed between the move and its watch.
    EXPECT_EQ((std::vector<FolderChange>{
                  change(Kind::Created, FileKind::Directory, root / "back"),
                  change(Kind::Created, FileKind::Directory, root / "back" / "e"),
                  change(Kind::Created, FileKind::Regular, root / "back" / "e" / "unheard"),
              }),
              drain());
    // A folder that came in by a move is watched, down to its subfolders.
    write(root / "back" / "e" / "heard", "");
    EXPECT_EQ((std::vector<FolderChange>{
                  change(Kind::Created, FileKind::Regular, root / "back" / "e" / "heard"),
              }),
              drain());
}

TEST_F(FolderTreesTest, EveryFileOfATreeMadeInABurstIsReported) {
    constexpr int kFolders = 40;
    constexpr int kFiles = 50;
    std::set<std::string> made;
    // The tree is built on another thread while this one reads, so folders appear faster than they
    // can be watched; each file must then be seen as Created unless some Rescan covered the loss.
    std::thread burst([&] {
        for (int d = 0; d < kFolders; ++d) {
            const fs::path folder = root / ("d" + std::to_string(d)) / "s";
            fs::create_directories(folder);
            for (int f = 0; f < kFiles; ++f) std::ofstream(folder / ("f" + std::to_string(f))).close();
        }
    });
    std::vector<FolderChange> changes;
    pollfd readable{trees->descriptor(), POLLIN, 0};
    while (::poll(&readable, 1, 500) > 0) {
        for (auto& change : trees->readChanges()) changes.push_back(std::move(change));
    }
    burst.join();
    // Joining first, then draining, catches whatever the 500 ms poll left unread.
    for (auto& change : drain()) changes.push_back(std::move(change));
    std::set<std::string> created;
    bool rescanned = false;
    for (const auto& change : changes) {
        if (change.kind == Kind::Created) created.insert(change.path);
        rescanned |= change.kind == Kind::Rescan;
    }
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFiles; ++f) {
            const auto file = (root / ("d" + std::to_string(d)) / "s" / ("f" + std::to_string(f))).string();
            EXPECT_TRUE(rescanned || created.count(file)) << file;
        }
    }
}

TEST_F(FolderTreesTest, ALostQueueRescansTheRootAndWatchesFoldersMadeMeanwhile) {
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    int queued = 0;
    // Skipped when the limit cannot be read or is too large to exceed quickly.
    if (!(limit >> queued) || queued > 100'000) GTEST_SKIP() << "queue too deep to overflow here";
    fs::create_directory(root / "many");
    drain();
    // i runs from 0 to queued inclusive, so queued + 1 files are made and the queue is exceeded by
    // at least one event.
    for (int i = 0; i <= queued; ++i) std::ofstream(root / "many" / std::to_string(i)).close();
    // late is made after the overflow, so only the rescan can put a watch on it.
    fs::create_directory(root / "late");
    const auto changes = drain();
    EXPECT_NE(changes.end(),
              std::find(changes.begin(), changes.end(), change(Kind::Rescan, FileKind::Directory, root)));
    fs::remove_all(root / "many");
    drain();
    // After the rescan, a file in late must be reported on its own, which shows late was watched.
    write(root / "late" / "f", "");
    EXPECT_EQ((std::vector<FolderChange>{change(Kind::Created, FileKind::Regular, root / "late" / "f")}),
              drain());
}

TEST_F(FolderTreesTest, ARemovedTreeIsNoLongerWatchedButANestedTreeStays) {
    fs::create_directories(root / "sub");
    fs::create_directories(root / "x");
    // sub is added as a separate tree, so removing root must not take its watch away.
    EXPECT_TRUE(trees->addTree(root / "sub").empty());
    trees->removeTree(root);
    write(root / "x" / "unheard", "");
    write(root / "unheard", "");
    write(root / "sub" / "heard", "");
    EXPECT_EQ((std::vector<FolderChange>{
                  change(Kind::Created, FileKind::Regular, root / "sub" / "heard"),
              }),
              drain());
    trees->removeTree(root / "sub");
    write(root / "sub" / "unheard", "");
    // With both trees removed, nothing at all is reported.
    EXPECT_EQ(std::vector<FolderChange>{}, drain());
}

// Removing the watched root itself gives a Deleted record for the root.
TEST_F(FolderTreesTest, ADeletedRootReportsItself) {
    fs::remove(root);
    EXPECT_EQ((std::vector<FolderChange>{change(Kind::Deleted, FileKind::Directory, root)}), drain());
}

TEST_F(FolderTreesTest, AFolderPastTheLongestPathIsRescannedNotLeftOutSilently) {
    // A chain of folders whose deepest path is longer than the kernel takes.
    const std::string name(250, 'n');
    // 17 levels of 251 characters each add 4267 characters below outside, more than the kernel's
    // 4096-byte path limit.
    constexpr int kLevels = 17;
    // Goes down one level at a time with openat, so each call names only one short step and the
    // deep folders can be made and renamed at all; the walk stops early if a level cannot be
    // opened.
    const auto walk = [&](const auto& step) {
        int folder = ::open(outside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < kLevels && folder >= 0; ++level) {
            const std::string next = step(folder);
            const int child = ::openat(folder, next.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = child;
        }
        if (folder >= 0) ::close(folder);
    };
    walk([&](int folder) {
        ::mkdirat(folder, name.c_str(), 0700);
        return name;
    });
    // A folder too deep to watch turns into a Rescan of the tree rather than being skipped without
    // notice.
    EXPECT_EQ((std::vector<FolderChange>{change(Kind::Rescan, FileKind::Directory, outside)}),
              trees->addTree(outside));
    // Short names again, so that the scratch folder can be removed.
    walk([&](int folder) {
        ::renameat(folder, name.c_str(), folder, "x");
        return std::string("x");
    });
}

TEST_F(FolderTreesTest, AFileSystemWatchedElsewhereIsLeftOut) {
    // Skipped unless root, since mounting tmpfs needs it.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    fs::create_directories(root / "same" / "deeper");
    fs::create_directories(root / "other");
    ASSERT_EQ(0, ::mount("tmpfs", (root / "other").c_str(), "tmpfs", 0, "size=1m"));
    struct Unmount {
        fs::path at;
        // The lazy detach unmounts even when an assertion ends the test early, so the scratch
        // folder can still be removed.
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{root / "other"};
    elsewhere.insert((root / "other").string());
    // The tree is removed and added again so the callback is consulted with the mount already in
    // place.
    trees->removeTree(root);
    EXPECT_TRUE(trees->addTree(root).empty());
    // Only the mount point is asked about; folders on the same file system, such as same and
    // deeper, are not.
    EXPECT_EQ(std::set<std::string>{(root / "other").string()}, askedElsewhere);
    write(root / "other" / "unheard", "");
    write(root / "same" / "deeper" / "heard", "");
    EXPECT_EQ((std::vector<FolderChange>{
                  change(Kind::Created, FileKind::Regular, root / "same" / "deeper" / "heard"),
              }),
              drain());
}

}  // namespace
}  // namespace platform
