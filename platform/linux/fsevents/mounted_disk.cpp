/*
 * Implements Disk for events whose files arrive as file handles. Each watched file system, keyed
 * by fsid, is reached through a user's mount or a private mount of the whole file system; handles
 * are opened against that mount, and the /proc/self/fd link gives their path, which is then mapped
 * from the mount into the file system. root() is the one place a mount descriptor is found and
 * checked against its fsid, and it caches private mounts until release(). reach() says whether the
 * real user may see a directory, caching its verdicts until forgetReach().
 */
#include "fsevents/mounted_disk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fsevents/directory_tree.h"
#include "fsevents/whole_mount.h"
#include "platform/unique_fd.h"

namespace platform::fsevents::backend {

namespace {

// Verdicts kept at most before they are all asked again.
constexpr std::size_t kMaxReachVerdicts = 4096;
// Directories walked up at most to find one whose path can be read.
constexpr std::size_t kMaxLevelsUp = 100000;

// The path of an open object as the kernel gives it; ENAMETOOLONG past PATH_MAX.
std::optional<std::string> pathOf(int fd) {
    // readlink writes no terminator, so the result is built from the length it returns.
    char path[PATH_MAX + 16];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length < 0) return std::nullopt;
    // Objects without a path read back as a name not starting with '/'; they are reported as
    // ENOENT, so callers never take them for paths that are too long.
    if (length == 0 || path[0] != '/') {
        errno = ENOENT;
        return std::nullopt;
    }
    return std::string(path, static_cast<std::size_t>(length));
}

// A directory too deep for its path to be read: the path of the deepest
// directory above it that can be, followed by a filler name that takes it
// past kMaxPathBytes, as DirectoryTree cuts a path too long to report.
std::optional<std::string> cutPathOf(int directory) {
    // Starts at the parent and climbs one level per try; only ENAMETOOLONG keeps the climb going,
    // and any other failure, or kMaxLevelsUp levels, gives nothing.
    UniqueFd above(::openat(directory, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t level = 0; above.get() >= 0 && level < kMaxLevelsUp; ++level) {
        if (std::optional<std::string> path = pathOf(above.get())) {
            if (path->size() > kMaxPathBytes) return std::nullopt;
            return tooLong(*path + "/");
        }
        if (errno != ENAMETOOLONG) return std::nullopt;
        above = UniqueFd(::openat(above.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return std::nullopt;
}

}  // namespace

std::string fsidOf(int fd) {
    struct statfs fileSystem;
    if (::fstatfs(fd, &fileSystem) != 0) return std::string();
    // The raw f_fsid bytes, compared byte for byte with the fsid keys.
    return std::string(reinterpret_cast<const char*>(&fileSystem.f_fsid), sizeof fileSystem.f_fsid);
}

// Reach is checked only when the real user is not root; for root every entry is visible.
MountedDisk::MountedDisk() : checksReach_(::getuid() != 0) {}

std::vector<std::string> MountedDisk::fileSystems() const {
    std::vector<std::string> fsids;
    for (const auto& watched : fileSystems_) fsids.push_back(watched.first);
    return fsids;
}

void MountedDisk::add(const std::string& fsid, FileSystem fileSystem) {
    Watched& watched = fileSystems_[fsid];
    // A file system now opened through a user's mount closes any private mount it had; without
    // `through`, an open private mount is kept for reuse.
    if (fileSystem.through) watched.privateMount = UniqueFd();
    watched.fileSystem = std::move(fileSystem);
}

const MountedDisk::FileSystem* MountedDisk::find(const std::string& fsid) const {
    const auto watched = fileSystems_.find(fsid);
    return watched == fileSystems_.end() ? nullptr : &watched->second.fileSystem;
}

void MountedDisk::release() {
    // Closing the descriptors lets the private mounts go; root() makes a new one on the next
    // look-up.
    for (auto& watched : fileSystems_) watched.second.privateMount = UniqueFd();
}

std::optional<MountedDisk::Root> MountedDisk::root(const std::string& fsid) {
    const auto found = fileSystems_.find(fsid);
    if (found == fileSystems_.end()) return std::nullopt;
    Watched& watched = found->second;
    Root root;
    if (const auto& through = watched.fileSystem.through) {
        // Opened for each look-up: something else may be mounted there by now.
        root.opened = UniqueFd(::open(through->point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The fsid check catches another file system mounted over the point since the mark was
        // made.
        if (root.opened.get() < 0 || fsidOf(root.opened.get()) != fsid) return std::nullopt;
        root.fd = root.opened.get();
        root.mount = *through;
        return root;
    }
    // Private mounts are made on first need and reused until release(); one whose fsid does not
    // match is dropped, and the look-up fails.
    if (watched.privateMount.get() < 0) {
        watched.privateMount = mountWhole(watched.fileSystem.entry);
        if (watched.privateMount.get() < 0 || fsidOf(watched.privateMount.get()) != fsid) {
            watched.privateMount = UniqueFd();
            return std::nullopt;
        }
    }
    root.fd = watched.privateMount.get();
    root.mount = UserMount{"/", "/"};
    return root;
}

UniqueFd MountedDisk::openDirectory(const FileId& directory, UserMount* through) {
    std::optional<Root> root = this->root(directory.fsid);
    if (!root) return UniqueFd();
    // file_handle ends in a flexible array, so the header and the handle's bytes share one buffer:
    // an 8-byte handle needs sizeof(file_handle) + 8.
    std::vector<char> storage(sizeof(file_handle) + directory.handle.size());
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = static_cast<unsigned>(directory.handle.size());
    handle->handle_type = directory.handleType;
    std::memcpy(storage.data() + sizeof(file_handle), directory.handle.data(),
                directory.handle.size());
    // `through` is filled even when opening the handle then fails.
    if (through) *through = std::move(root->mount);
    return UniqueFd(::open_by_handle_at(root->fd, handle, O_PATH | O_CLOEXEC));
}

std::optional<std::string> MountedDisk::directoryPath(const FileId& directory) {
    UserMount through;
    const UniqueFd opened = openDirectory(directory, &through);
    if (opened.get() < 0) return std::nullopt;
    const std::optional<std::string> path = pathOf(opened.get());
    if (!path) {
        // Only a path too long to read is cut; any other failure gives nothing.
        if (errno != ENAMETOOLONG) return std::nullopt;
        const std::optional<std::string> cut = cutPathOf(opened.get());
        const std::optional<std::string> within = cut ? fileSystemPath(through, *cut) : std::nullopt;
        return within ? std::optional<std::string>(tooLong(*within)) : std::nullopt;
    }
    const std::string& result = *path;
    // A directory removed while something still holds it open.
    static const std::string kDeleted = " (deleted)";
    // The kernel marks the link of a removed directory with this suffix, and such a directory has
    // no path to report.
    if (result.size() > kDeleted.size() &&
        result.compare(result.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        return std::nullopt;
    }
    // Through a private mount {"/", "/"} the path is unchanged; through {"/@home", "/home"},
    // "/home/ann" becomes "/@home/ann".
    return fileSystemPath(through, result);
}

std::optional<FileId> MountedDisk::directoryId(const std::string& fsid, const std::string& path) {
    const std::optional<Root> root = this->root(fsid);
    // The path must lie under the root of the mount used: through a user's mount of "/@home",
    // "/etc" gives nothing.
    const std::optional<std::string> below =
        root ? relativeToRoot(root->mount.root, path) : std::nullopt;
    if (!below) return std::nullopt;
    // Within the file system only: no link followed, no other mount entered.
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    // The mount's root itself is opened as "."; RESOLVE_BENEATH refuses any path that climbs above
    // root->fd.
    const std::string relative = below->empty() ? std::string(".") : *below;
    const UniqueFd opened(
        static_cast<int>(::syscall(SYS_openat2, root->fd, relative.c_str(), &how, sizeof how)));
    if (opened.get() < 0) return std::nullopt;
    std::vector<char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    // On input handle_bytes is the buffer's capacity; the kernel replaces it with the handle's
    // real size.
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(opened.get(), "", handle, &mountId, AT_EMPTY_PATH) != 0) {
        return std::nullopt;
    }
    return makeFileId(fsid, handle->handle_type,
                      std::string(storage.data() + sizeof(file_handle), handle->handle_bytes));
}

std::optional<UserPlace> MountedDisk::userPlace(const std::string& fsid, const std::string& path) {
    const FileSystem* fileSystem = find(fsid);
    if (!fileSystem) return std::nullopt;
    return backend::userPlace(fileSystem->mounts, path);
}

// A final symlink is not followed, so a link reports its own mode; the path is used as given, not
// mapped through any mount.
std::optional<std::uint32_t> MountedDisk::mode(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return status.st_mode;
}

Reach MountedDisk::reach(const Entry& entry) {
    if (!checksReach_) return Reach::kVisible;
    const bool itself = entry.name == ".";
    // An entry named "." is judged by whether the parent of its directory is listable ('a' keys),
    // any other entry by its directory ('d' keys), so the two never share a verdict.
    const std::string key = (itself ? 'a' : 'd') + entry.directory.key;
    if (const auto known = listable_.find(key); known != listable_.end()) {
        return known->second ? Reach::kVisible : Reach::kHidden;
    }
    UniqueFd directory = openDirectory(entry.directory);
    if (itself && directory.get() >= 0) {
        directory = UniqueFd(::openat(directory.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    const std::optional<bool> verdict =
        directory.get() < 0 ? std::nullopt : directories_.listable(directory.get());
    // A directory that cannot be opened, or a missing verdict, gives kUnknown, which is not
    // cached, so it is asked again next time.
    if (!verdict) return Reach::kUnknown;
    // At kMaxReachVerdicts the whole cache is cleared rather than trimmed.
    if (listable_.size() >= kMaxReachVerdicts) listable_.clear();
    listable_.emplace(key, *verdict);
    return *verdict ? Reach::kVisible : Reach::kHidden;
}

}  // namespace platform::fsevents::backend
