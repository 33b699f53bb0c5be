#include "fsevents/mounted_disk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace platform::fsevents::backend {

namespace {

// Verdicts kept at most before they are all asked again.
constexpr std::size_t kMaxReachVerdicts = 4096;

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
    char path[PATH_MAX + 16];
    const std::string link = "/proc/self/fd/" + std::to_string(opened.get());
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0 || path[0] != '/') return std::nullopt;
    const std::string result(path, static_cast<std::size_t>(length));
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
