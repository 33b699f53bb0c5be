#pragma once
// Which mounted file systems the device watches: the local ones that live on
// a block device (or in a ZFS pool), read from the mount table. Virtual file
// systems (proc, sysfs, cgroups...), memory-backed ones (tmpfs, devtmpfs),
// network and FUSE file systems, and read-only image formats are left out.
#include <string>
#include <string_view>
#include <vector>

namespace platform::fsevents::backend {

struct MountEntry {
    std::string device;      // "major:minor", the same for every mount of one file system
    std::string root;        // the file system's directory mounted here
    std::string mountPoint;  // absolute path
    std::string type;
    std::string source;
};

// Parses the text of /proc/self/mountinfo; lines it cannot read are left out.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// One mount per watched file system, in table order: of the mounts of one
// file system, the first that mounts its own root, else the first.
std::vector<MountEntry> mountsToWatch(const std::vector<MountEntry>& entries);

}  // namespace platform::fsevents::backend
