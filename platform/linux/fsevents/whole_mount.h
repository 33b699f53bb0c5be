#pragma once
// A private mount of a whole file system (its top-level subvolume, for
// btrfs), detached from every mount namespace: no one else sees it, and it
// goes when its descriptor is closed. Through it the device marks a file
// system whose own mounts cannot be marked, and names every file of it by its
// path within the file system.
#include "fsevents/marked_mounts.h"
#include "platform/unique_fd.h"

namespace platform::fsevents::backend {

// Mounts, read-only and privately, the file system that `entry` is a mount
// of: only one that lives on a block device, whose superblock the kernel then
// shares with the user's mounts. Returns its root, opened; the mount goes
// when that is closed. -1 with errno on failure.
UniqueFd mountWhole(const MountEntry& entry);

}  // namespace platform::fsevents::backend
