// Whether the event device covers a path, on real mounts of every kind a
// desktop has: needs root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fsevents_coverage.h"
#include "scratch_folder.h"
#include "support/loop_image.h"

namespace {

using platform::fsevents::monitorCanWatch;
using platform::fsevents::testing::LoopImage;
using platform::fsevents::testing::quoted;
using platform::fsevents::testing::run;
using platform::fsevents::testing::ScratchMounts;

// Every test of this fixture is skipped unless run as root. The mounts member is declared after
// the scratch folder, so it is destroyed first.
class FsEventsCoverage : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounts need root";
    }
    std::string at(const std::string& name) const { return (scratch_ / name).string(); }

    ScratchFolder scratch_{"fsevents-coverage"};
    ScratchMounts mounts_;
};

// Three loop images, a bind mount, btrfs subvolumes and a tmpfs must all be coverable. So must a
// path below the ext4 mount that does not exist yet.
TEST_F(FsEventsCoverage, LocalFileSystemsAreCovered) {
    LoopImage ext4(scratch_.path().string(), "ext4");
    LoopImage btrfs(scratch_.path().string(), "btrfs");
    LoopImage xfs(scratch_.path().string(), "xfs");
    ASSERT_TRUE(ext4.available() && btrfs.available() && xfs.available());
    ASSERT_TRUE(ext4.mount(at("ext4")));
    ASSERT_TRUE(xfs.mount(at("xfs")));
    ASSERT_EQ(::mkdir(at("ext4/sub").c_str(), 0755), 0);
    ASSERT_TRUE(mounts_.mount("--bind " + quoted(at("ext4/sub")), at("bound")));
    // The usual layout of btrfs installs: subvolumes only, no top level.
    ASSERT_TRUE(btrfs.mount(at("top")));
    ASSERT_TRUE(run("btrfs subvolume create " + quoted(at("top/@home"))));
    // After this only the @home subvolume is mounted, and a nested subvolume is then made inside
    // it.
    ASSERT_TRUE(btrfs.unmount(at("top")));
    ASSERT_TRUE(btrfs.mount(at("home"), "subvol=@home"));
    ASSERT_TRUE(run("btrfs subvolume create " + quoted(at("home/nested"))));
    ASSERT_TRUE(mounts_.mount("-t tmpfs tmpfs", at("tmpfs")));

    for (const char* path : {"ext4", "ext4/sub", "ext4/not/made/yet", "bound", "xfs", "home",
                             "home/nested", "tmpfs"}) {
        EXPECT_TRUE(monitorCanWatch(at(path))) << path;
    }
}

// Two overlays share a lower folder but each has its own upper and work folders. Only the one
// mounted with index and NFS export on can be covered.
TEST_F(FsEventsCoverage, OverlaysOnlyWithAnExportedIndex) {
    LoopImage ext4(scratch_.path().string(), "ext4");
    ASSERT_TRUE(ext4.available() && ext4.mount(at("layers")));
    for (const char* folder : {"lower", "upper", "work", "upper2", "work2"}) {
        ASSERT_EQ(::mkdir(at(std::string("layers/") + folder).c_str(), 0755), 0);
    }
    const std::string lower = "lowerdir=" + at("layers/lower");
    ASSERT_TRUE(mounts_.mount("-t overlay overlay -o " +
                                  quoted(lower + ",upperdir=" + at("layers/upper") +
                                         ",workdir=" + at("layers/work")),
                              at("plain")));
    ASSERT_TRUE(mounts_.mount("-t overlay overlay -o " +
                                  quoted(lower + ",upperdir=" + at("layers/upper2") +
                                         ",workdir=" + at("layers/work2") +
                                         ",index=on,nfs_export=on"),
                              at("indexed")));
    EXPECT_FALSE(monitorCanWatch(at("plain")));
    EXPECT_TRUE(monitorCanWatch(at("indexed")));
}

// A ramfs mount is refused, and so is a path below it that has not been made.
TEST_F(FsEventsCoverage, NotWhatTheKernelCannotNameByHandle) {
    ASSERT_TRUE(mounts_.mount("-t ramfs ramfs", at("ramfs")));
    EXPECT_FALSE(monitorCanWatch(at("ramfs")));
    EXPECT_FALSE(monitorCanWatch(at("ramfs/not/made/yet")));
}

// Outside the fixture, so it runs without root: empty and relative paths are never covered.
TEST(FsEventsCoverageOfNames, OnlyAbsolutePaths) {
    EXPECT_FALSE(monitorCanWatch(""));
    EXPECT_FALSE(monitorCanWatch("relative/folder"));
}

}  // namespace
