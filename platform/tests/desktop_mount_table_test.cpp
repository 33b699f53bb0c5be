/*
 * Tests parsing of mountinfo-format text into mount entries, the choice of local volumes among
 * them, and the lookup of the mount that holds a path, all against fixed tables.
 */
#include <gtest/gtest.h>

#include "desktop/mount_table.h"

namespace {

using platform::desktop::localVolumes;
using platform::desktop::mountHolding;
using platform::desktop::parseMountInfo;

// Pseudo, memory, network and FUSE mounts are mixed with block-device ones. One entry mounts a
// subfolder at /data, and the stick is listed twice with its space written as the escape \040.
const char* kMountInfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
    "30 27 8:17 / /media/My\\040Stick rw - vfat /dev/sdb1 rw\n"
    "31 27 0:40 / /net/share rw - nfs4 server:/export rw\n"
    "32 27 0:41 / /home/ann/remote rw - fuse.sshfs ann@host: rw\n"
    "33 27 8:33 / /mnt/windows rw - fuseblk /dev/sdc1 rw\n"
    "34 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "35 27 254:0 /srv /data rw shared:1 - ext4 /dev/vda rw\n"
    "36 27 8:17 / /media/My\\040Stick rw - vfat /dev/sdb1 rw\n"
    "37 27 0:50 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";

std::vector<std::string> mountPoints(const std::vector<platform::desktop::MountEntry>& entries) {
    std::vector<std::string> points;
    for (const auto& entry : entries) points.push_back(entry.mountPoint);
    return points;
}

// Only the block-device mounts remain, fuseblk and squashfs included. The stick mounted twice
// appears once, with its escape decoded to a space.
TEST(MountTable, LocalVolumesOncePerMountPointInTableOrder) {
    EXPECT_EQ(mountPoints(localVolumes(parseMountInfo(kMountInfo))),
              (std::vector<std::string>{"/", "/media/My Stick", "/mnt/windows", "/snap/core/1",
                                        "/data"}));
}

TEST(MountTable, MountHoldingIsTheLongestWholeFolderPrefix) {
    const auto entries = parseMountInfo(kMountInfo);
    struct Case {
        std::string path;
        std::string mountPoint;
    };
    // /database is not under /data, because only whole folder names count. /dev/shm is found
    // although it is not a local volume. /dev/null falls to / since /dev itself has no entry.
    for (const Case& c : {Case{"/", "/"}, Case{"/data", "/data"}, Case{"/data/x/y", "/data"},
                          Case{"/database", "/"}, Case{"/media/My Stick/a", "/media/My Stick"},
                          Case{"/dev/shm/x", "/dev/shm"}, Case{"/dev/null", "/"}}) {
        const auto holder = mountHolding(c.path, entries);
        ASSERT_TRUE(holder) << c.path;
        EXPECT_EQ(holder->mountPoint, c.mountPoint) << c.path;
    }
    // A relative path, or an empty table, has no holder.
    EXPECT_FALSE(mountHolding("relative", entries));
    EXPECT_FALSE(mountHolding("/x", {}));
}

// Both later mounts sit on /mnt. A path under it reaches the last one in the table, the one with
// device 8:1.
TEST(MountTable, LatestMountOnAPointCoversTheOthers) {
    const auto entries = parseMountInfo(
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "40 27 0:60 / /mnt rw - tmpfs tmpfs rw\n"
        "41 40 8:1 / /mnt rw - ext4 /dev/sda1 rw\n");
    EXPECT_EQ(mountHolding("/mnt/file", entries)->device, "8:1");
}

}  // namespace
