/*
 * Checks how the mount table is read. parseMountInfo turns mountinfo-format text into entries.
 * coverageOf sorts one entry into ignored, watchable or unwatchable by its file-system type and
 * options. fileSystemsToWatch groups the watchable entries by file system.
 */
#include <gtest/gtest.h>

#include <map>

#include "fsevents/marked_mounts.h"

namespace {

using namespace platform::fsevents::backend;

// Each row holds mount id, parent id, device, root inside the file system, mount point, options
// and optional fields ended by a lone "-", then type, source and super options; "\040" is the
// table's escape for a space.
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
    "garbage line\n"
    "37 27 0:43 / /ov rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n"
    "38 27 0:44 / /ovx rw - overlay overlay rw,lowerdir=/l,upperdir=/u,index=on,nfs_export=on\n"
    "39 27 0:45 / /mnt/ssh rw - fuse.sshfs ann@host: rw\n"
    "40 27 0:46 /@home /srv/home rw - btrfs /dev/sdd2 rw,subvolid=256,subvol=/@home\n";

TEST(FsEventsMarkedMounts, ParsesFieldsAndUnescapesPaths) {
    const auto entries = parseMountInfo(kTable);
    // Sixteen lines less the malformed one leave 15 entries in table order, so entries[14] is the
    // btrfs line.
    ASSERT_EQ(entries.size(), 15u) << "the unreadable line is left out";
    EXPECT_EQ(entries[3].device, "254:0");
    EXPECT_EQ(entries[3].mountPoint, "/");
    EXPECT_EQ(entries[3].type, "ext4");
    EXPECT_EQ(entries[3].source, "/dev/vda");
    // Row 30 carries "shared:5" before the separator, and the fields after it must still land in
    // the right members.
    EXPECT_EQ(entries[4].root, "/srv") << "optional fields before the separator are skipped";
    EXPECT_EQ(entries[5].mountPoint, "/mnt/my disk");
    EXPECT_EQ(entries[5].id, 31);
    EXPECT_EQ(entries[14].superOptions, "rw,subvolid=256,subvol=/@home");
}

TEST(FsEventsMarkedMounts, CoverageByKindOfFileSystem) {
    const auto entries = parseMountInfo(kTable);
    std::map<std::string, Coverage> coverage;
    for (const auto& entry : entries) coverage[entry.mountPoint] = coverageOf(entry);
    // A plain overlay, nfs4 and the FUSE types are unwatchable, and proc, devtmpfs and squashfs
    // are ignored. An overlay with index=on and nfs_export=on counts as watchable, like tmpfs, zfs
    // and btrfs.
    const std::map<std::string, Coverage> expected = {
        {"/proc", Coverage::kIgnored},          {"/dev", Coverage::kIgnored},
        {"/dev/shm", Coverage::kWatchable},     {"/", Coverage::kWatchable},
        {"/srv/bind", Coverage::kWatchable},    {"/mnt/my disk", Coverage::kWatchable},
        {"/mnt/whole", Coverage::kWatchable},   {"/home", Coverage::kUnwatchable},
        {"/media/usb", Coverage::kUnwatchable}, {"/snap/core/1", Coverage::kIgnored},
        {"/tank", Coverage::kWatchable},        {"/ov", Coverage::kUnwatchable},
        {"/ovx", Coverage::kWatchable},         {"/mnt/ssh", Coverage::kUnwatchable},
        {"/srv/home", Coverage::kWatchable}};
    // at() throws for a mount point that was never parsed, so a lost entry fails the test instead
    // of comparing a default value.
    for (const auto& [point, kind] : expected) EXPECT_EQ(coverage.at(point), kind) << point;
}

TEST(FsEventsMarkedMounts, WatchesEachWatchableFileSystemWithAllItsMounts) {
    std::vector<std::vector<std::string>> points;
    for (const auto& mounts : fileSystemsToWatch(parseMountInfo(kTable))) {
        points.emplace_back();
        // Mounts that share a device field form one group in table order: 254:0 yields "/" and
        // "/srv/bind", and 8:17 yields both /mnt entries.
        for (const auto& entry : mounts) points.back().push_back(entry.mountPoint);
    }
    // Not proc, devtmpfs, NFS, FUSE, a plain overlay or a read-only image.
    EXPECT_EQ(points, (std::vector<std::vector<std::string>>{{"/dev/shm"},
                                                             {"/", "/srv/bind"},
                                                             {"/mnt/my disk", "/mnt/whole"},
                                                             {"/tank"},
                                                             {"/ovx"},
                                                             {"/srv/home"}}));
}

}  // namespace
