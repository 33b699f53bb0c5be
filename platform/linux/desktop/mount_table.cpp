/*
 * Sorts mount-table entries by file-system type into local volumes, keeping the first entry for
 * each mount point, and finds the mount holding a path by the longest mount point that is a
 * component-wise prefix of it.
 */
#include "desktop/mount_table.h"

#include <algorithm>
#include <string_view>

namespace platform::desktop {
namespace {

bool isLocalVolume(const MountEntry& entry) {
    static constexpr std::string_view kNotLocal[] = {
        // virtual and memory-backed
        "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nsfs", "proc", "pstore", "ramfs",
        "rpc_pipefs", "securityfs", "selinuxfs", "sysfs", "tmpfs", "tracefs",
        // network
        "9p", "afs", "ceph", "cifs", "davfs", "fuse", "glusterfs", "lustre", "ncpfs", "nfs", "nfs4",
        "smb3", "smbfs"};
    // FUSE file systems name themselves "fuse.<program>" (sshfs, rclone...).
    if (entry.type.rfind("fuse.", 0) == 0) return false;
    // Any type missing from the list counts as local, fuseblk among them, since it neither is
    // listed nor starts with "fuse.".
    return std::find(std::begin(kNotLocal), std::end(kNotLocal), entry.type) == std::end(kNotLocal);
}

// Matches only at a component boundary: /mnt/a holds /mnt/a and /mnt/a/x but not /mnt/ab, and "/"
// holds every absolute path.
bool holds(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") return !path.empty() && path.front() == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

std::vector<MountEntry> localVolumes(const std::vector<MountEntry>& entries) {
    std::vector<MountEntry> volumes;
    for (const MountEntry& entry : entries) {
        if (!isLocalVolume(entry)) continue;
        const bool listed = std::any_of(volumes.begin(), volumes.end(), [&](const MountEntry& v) {
            return v.mountPoint == entry.mountPoint;
        });
        // Later entries on a mount point that is already listed are dropped.
        if (!listed) volumes.push_back(entry);
    }
    return volumes;
}

std::optional<MountEntry> mountHolding(const std::string& path,
                                       const std::vector<MountEntry>& entries) {
    std::optional<MountEntry> holder;
    for (const MountEntry& entry : entries) {
        if (holds(entry.mountPoint, path) &&
            (!holder || entry.mountPoint.size() >= holder->mountPoint.size())) {
            holder = entry;
        }
    }
    return holder;
}

}  // namespace platform::desktop
