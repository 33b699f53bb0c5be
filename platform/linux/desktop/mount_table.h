#pragma once
// The mount table as the workspace sees it: which mounts are local volumes,
// and which mount holds a path.
#include <optional>
#include <string>
#include <vector>

#include "fsevents/marked_mounts.h"

namespace platform::desktop {

using fsevents::backend::MountEntry;
using fsevents::backend::parseMountInfo;

// The mounts that are local volumes, one per mount point, in table order:
// virtual and memory-backed file systems (proc, sysfs, tmpfs, cgroups...) and
// network ones (NFS, SMB, FUSE file systems other than fuseblk...) are left out.
std::vector<MountEntry> localVolumes(const std::vector<MountEntry>& entries);

// The mount that holds an absolute, canonical path: the one with the longest
// mount point that is the path or one of its parent folders; of mounts on one
// point, the latest, which covers the others.
std::optional<MountEntry> mountHolding(const std::string& path,
                                       const std::vector<MountEntry>& entries);

}  // namespace platform::desktop
