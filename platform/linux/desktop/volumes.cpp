/*
 * Answers questions about mounted volumes from /proc/self/mountinfo, read again on each call. It
 * reports the local volumes whose mount points are folders, which of those sit on removable media
 * according to sysfs, and the file-system type of the mount that holds a path. That type is the
 * mount entry's own when the path resolves, else statfs's magic number in hexadecimal.
 */
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "desktop/mount_table.h"
#include "desktop/paths.h"
#include "desktop/read_file.h"
#include "platform/workspace.h"

namespace platform::workspace {
namespace {

namespace fs = std::filesystem;
using desktop::MountEntry;

std::vector<MountEntry> mountTable() {
    return desktop::parseMountInfo(desktop::readFile("/proc/self/mountinfo").value_or(""));
}

// Volumes are folders; a file mounted over a file (a container's
// /etc/hosts, say) is none.
std::vector<MountEntry> localVolumeMounts() {
    std::vector<MountEntry> volumes;
    for (MountEntry& entry : desktop::localVolumes(mountTable())) {
        std::error_code error;
        if (fs::is_directory(entry.mountPoint, error)) volumes.push_back(std::move(entry));
    }
    return volumes;
}

// A partition's disk is the folder above it in sysfs; the disk says whether
// its medium is removable.
bool isOnRemovableMedium(const MountEntry& volume) {
    std::error_code error;
    // The link under /sys/dev/block is resolved to the device's sysfs folder, so for a partition
    // parent_path gives its disk's folder.
    fs::path device = fs::canonical("/sys/dev/block/" + volume.device, error);
    if (error) return false;
    if (fs::exists(device / "partition", error)) device = device.parent_path();
    const auto removable = desktop::readFile(device / "removable");
    // Only the first character is tested, so the file's trailing newline does not matter.
    return removable && removable->rfind('1', 0) == 0;
}

}  // namespace

std::vector<String> mountedLocalVolumePaths() {
    std::vector<String> paths;
    for (const MountEntry& volume : localVolumeMounts()) {
        paths.push_back(desktop::fromFsPath(volume.mountPoint));
    }
    return paths;
}

std::vector<String> mountedRemovableMedia() {
    std::vector<String> paths;
    for (const MountEntry& volume : localVolumeMounts()) {
        if (isOnRemovableMedium(volume)) paths.push_back(desktop::fromFsPath(volume.mountPoint));
    }
    return paths;
}

MaybeString fileSystemType(const String& path) {
    const fs::path where = desktop::fsPath(path);
    struct statfs info {};
    // statfs runs first, so a path that cannot be reached yields no type at all, even when the
    // mount table would name one.
    if (statfs(where.c_str(), &info) != 0) return std::nullopt;
    std::error_code error;
    const fs::path canonical = fs::canonical(where, error);
    if (!error) {
        if (const auto mount = desktop::mountHolding(canonical, mountTable())) {
            return ascii(mount->type);
        }
    }
    char magic[32];
    std::snprintf(magic, sizeof magic, "0x%lx", static_cast<unsigned long>(info.f_type));
    return ascii(magic);
}

}  // namespace platform::workspace
