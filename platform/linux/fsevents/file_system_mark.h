#pragma once
// Marks a whole file system for a fanotify group: through a mount of its root
// when users have one, else through any of their mounts, else (btrfs
// subvolumes, which refuse) through a private mount of its top level.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fsevents/mounted_disk.h"

namespace platform::fsevents::backend {

struct MarkedFileSystem {
    std::string fsid;  // as its events carry it
    MountedDisk::FileSystem fileSystem;
};

// `mounts` are the mounts of one file system, in table order. Nothing, with
// errno, when it cannot be marked.
std::optional<MarkedFileSystem> markFileSystem(int group, std::uint64_t mask,
                                               const std::vector<MountEntry>& mounts);

}  // namespace platform::fsevents::backend
