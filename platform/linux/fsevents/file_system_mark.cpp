#include "fsevents/file_system_mark.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/fanotify.h>

#include <algorithm>

#include "fsevents/whole_mount.h"

namespace platform::fsevents::backend {

std::optional<MarkedFileSystem> markFileSystem(int group, std::uint64_t mask,
                                               const std::vector<MountEntry>& mounts) {
    if (mounts.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    const auto whole = std::find_if(mounts.begin(), mounts.end(),
                                    [](const MountEntry& entry) { return entry.root == "/"; });
    const MountEntry& first = whole == mounts.end() ? mounts.front() : *whole;
    MarkedFileSystem marked;
    marked.fileSystem.device = first.device;
    marked.fileSystem.entry = first;
    for (const MountEntry& entry : mounts) {
        marked.fileSystem.mounts.push_back(UserMount{entry.root, entry.mountPoint});
    }
    const UniqueFd root(::open(first.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return std::nullopt;
    // A file that only a private mount reaches is opened through one; where
    // none can be made, through the user's mount, which shows what lies below
    // its root.
    const bool privately = whole == mounts.end() && first.source.rfind("/dev/", 0) == 0;
    if (!privately) marked.fileSystem.through = UserMount{first.root, first.mountPoint};
    if (::fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, root.get(), nullptr) ==
        0) {
        marked.fsid = fsidOf(root.get());
        return marked;
    }
    if (errno != EXDEV) return std::nullopt;
    // A btrfs subvolume: the whole file system is marked at its top level.
    const UniqueFd top = mountWhole(first);
    if (top.get() < 0 ||
        ::fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, top.get(), nullptr) != 0) {
        return std::nullopt;
    }
    marked.fsid = fsidOf(top.get());
    marked.fileSystem.through.reset();
    return marked;
}

}  // namespace platform::fsevents::backend
