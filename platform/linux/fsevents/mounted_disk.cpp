#include "fsevents/mounted_disk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fsevents/directory_tree.h"
#include "platform/unique_fd.h"

namespace platform::fsevents::backend {

namespace {

// Verdicts kept at most before they are all asked again.
constexpr std::size_t kMaxReachVerdicts = 4096;
// Directories walked up at most to find one whose path can be read.
constexpr std::size_t kMaxLevelsUp = 100000;

// The path of an open object as the kernel gives it; ENAMETOOLONG past PATH_MAX.
std::optional<std::string> pathOf(int fd) {
    char path[PATH_MAX + 16];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length < 0) return std::nullopt;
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
    UniqueFd above(::openat(directory, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t level = 0; above.get() >= 0 && level < kMaxLevelsUp; ++level) {
        if (std::optional<std::string> path = pathOf(above.get())) {
            if (path->size() > kMaxPathBytes) return std::nullopt;
            path->push_back('/');
            path->append(kMaxPathBytes + 1 - path->size(), '*');
            return path;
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
    return std::string(reinterpret_cast<const char*>(&fileSystem.f_fsid), sizeof fileSystem.f_fsid);
}

MountedDisk::MountedDisk() : checksReach_(::getuid() != 0) {}

std::vector<std::string> MountedDisk::fileSystems() const {
    std::vector<std::string> fsids;
    for (const auto& mount : mounts_) fsids.push_back(mount.first);
    return fsids;
}

void MountedDisk::add(const std::string& fsid, std::string mountPoint, dev_t device) {
    mounts_[fsid] = Mount{std::move(mountPoint), device};
}

UniqueFd MountedDisk::openDirectory(const FileId& directory) {
    const auto mount = mounts_.find(directory.fsid);
    if (mount == mounts_.end()) return UniqueFd();
    std::vector<char> storage(sizeof(file_handle) + directory.handle.size());
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = static_cast<unsigned>(directory.handle.size());
    handle->handle_type = directory.handleType;
    std::memcpy(storage.data() + sizeof(file_handle), directory.handle.data(),
                directory.handle.size());
    // Opened for each look-up: something else may be mounted there by now.
    const UniqueFd root(::open(mount->second.point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0 || fsidOf(root.get()) != directory.fsid) return UniqueFd();
    return UniqueFd(::open_by_handle_at(root.get(), handle, O_PATH | O_CLOEXEC));
}

std::optional<std::string> MountedDisk::directoryPath(const FileId& directory) {
    const UniqueFd opened = openDirectory(directory);
    if (opened.get() < 0) return std::nullopt;
    const std::optional<std::string> path = pathOf(opened.get());
    if (!path) return errno == ENAMETOOLONG ? cutPathOf(opened.get()) : std::nullopt;
    const std::string& result = *path;
    // A directory removed while something still holds it open.
    static const std::string kDeleted = " (deleted)";
    if (result.size() > kDeleted.size() &&
        result.compare(result.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> MountedDisk::mountPoint(const std::string& fsid) {
    const auto mount = mounts_.find(fsid);
    if (mount == mounts_.end()) return std::nullopt;
    return mount->second.point;
}

std::optional<FileId> MountedDisk::directoryId(const std::string& fsid, const std::string& path) {
    const auto mount = mounts_.find(fsid);
    struct stat status;
    if (mount == mounts_.end() || ::stat(path.c_str(), &status) != 0 ||
        status.st_dev != mount->second.device) {
        return std::nullopt;
    }
    std::vector<char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mountId, 0) != 0) {
        return std::nullopt;
    }
    return makeFileId(fsid, handle->handle_type,
                      std::string(storage.data() + sizeof(file_handle), handle->handle_bytes));
}

std::optional<std::uint32_t> MountedDisk::mode(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return status.st_mode;
}

Reach MountedDisk::reach(const Entry& entry) {
    if (!checksReach_) return Reach::kVisible;
    const bool itself = entry.name == ".";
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
    if (!verdict) return Reach::kUnknown;
    if (listable_.size() >= kMaxReachVerdicts) listable_.clear();
    listable_.emplace(key, *verdict);
    return *verdict ? Reach::kVisible : Reach::kHidden;
}

}  // namespace platform::fsevents::backend
