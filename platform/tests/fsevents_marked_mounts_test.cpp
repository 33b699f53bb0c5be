#include <gtest/gtest.h>

#include "fsevents/marked_mounts.h"

namespace {

using namespace platform::fsevents::backend;

constexpr const char* kTable =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
    "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "30 27 254:0 /srv /srv/bind rw shared:5 - ext4 /dev/vda rw\n"
    "31 27 8:17 /data /mnt/my\\040disk rw - xfs /dev/sdb1 rw\n"
    "32 27 8:17 / /mnt/whole rw - xfs /dev/sdb1 rw\n"
    "33 27 0:40 / /home rw - nfs4 server:/home rw\n"
    "34 27 0:41 / /media/usb rw - fuseblk /dev/sdc1 rw\n"
    "35 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "36 27 0:42 / /tank rw - zfs tank/data rw\n"
    "garbage line\n";

TEST(FsEventsMarkedMounts, ParsesFieldsAndUnescapesPaths) {
    const auto entries = parseMountInfo(kTable);
    ASSERT_EQ(entries.size(), 11u) << "the unreadable line is left out";
    EXPECT_EQ(entries[3].device, "254:0");
    EXPECT_EQ(entries[3].mountPoint, "/");
    EXPECT_EQ(entries[3].type, "ext4");
    EXPECT_EQ(entries[3].source, "/dev/vda");
    EXPECT_EQ(entries[4].root, "/srv") << "optional fields before the separator are skipped";
    EXPECT_EQ(entries[5].mountPoint, "/mnt/my disk");
}

TEST(FsEventsMarkedMounts, WatchesLocalBlockBackedFileSystemsOnce) {
    const auto chosen = mountsToWatch(parseMountInfo(kTable));
    std::vector<std::string> points;
    for (const auto& entry : chosen) points.push_back(entry.mountPoint);
    // Not proc, devtmpfs, tmpfs, NFS, FUSE or a read-only image; one mount per
    // file system, the one of its own root when there is one.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/mnt/whole", "/tank"}));
}

}  // namespace
