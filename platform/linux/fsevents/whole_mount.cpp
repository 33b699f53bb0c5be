#include "fsevents/whole_mount.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::fsevents::backend {
namespace {

int fsconfig(int fs, unsigned command, const char* key, const char* value) {
    return static_cast<int>(::syscall(SYS_fsconfig, fs, command, key, value, 0));
}

// Read-only first, so that a file system unmounted meanwhile is not brought
// back writable; a file system mounted read-write elsewhere refuses that
// (but btrfs), and is then shared as it is.
UniqueFd create(const MountEntry& entry, bool readOnly) {
    UniqueFd fs(static_cast<int>(::syscall(SYS_fsopen, entry.type.c_str(), FSOPEN_CLOEXEC)));
    if (fs.get() < 0) return fs;
    if (fsconfig(fs.get(), FSCONFIG_SET_STRING, "source", entry.source.c_str()) != 0 ||
        (entry.type == "btrfs" && fsconfig(fs.get(), FSCONFIG_SET_STRING, "subvolid", "5") != 0) ||
        (readOnly && fsconfig(fs.get(), FSCONFIG_SET_FLAG, "ro", nullptr) != 0) ||
        fsconfig(fs.get(), FSCONFIG_CMD_CREATE, nullptr, nullptr) != 0) {
        return UniqueFd();
    }
    return UniqueFd(static_cast<int>(
        ::syscall(SYS_fsmount, fs.get(), FSMOUNT_CLOEXEC,
                  MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV | MOUNT_ATTR_NOEXEC)));
}

}  // namespace

UniqueFd mountWhole(const MountEntry& entry) {
    // Any other source would make a new, empty file system.
    if (entry.source.rfind("/dev/", 0) != 0) {
        errno = ENODEV;
        return UniqueFd();
    }
    UniqueFd mount = create(entry, true);
    if (mount.get() < 0 && errno == EBUSY) mount = create(entry, false);
    if (mount.get() < 0) return mount;
    // The mount's own descriptor is a bare location, which handles cannot be
    // opened through; its root opened keeps it, and goes with it.
    return UniqueFd(::openat(mount.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace platform::fsevents::backend
