#pragma once
// Whether the event device sees every change made on the file system that
// holds a path, so that a folder watcher knows where it needs another way.
#include <string>

namespace platform::fsevents {

// True when the kernel events the device reads cover the file system that
// holds `path` (or, for a path not made yet, its nearest existing folder) as
// this process's mount namespace shows it: local file systems whose files the
// kernel can name by handle (ext4, xfs, btrfs and its subvolumes, tmpfs where
// the kernel supports it...). False for network and FUSE file systems,
// overlays without an exported index, a path no mount of the table holds, and
// anything the kernel cannot name by handle; false for a relative path.
bool monitorCanWatch(const std::string& path);

}  // namespace platform::fsevents
