#include "fsevents/mounted_disk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace platform::fsevents::backend {

std::string fsidOf(int fd) {
    struct statfs fileSystem;
    if (::fstatfs(fd, &fileSystem) != 0) return std::string();
    return std::string(reinterpret_cast<const char*>(&fileSystem.f_fsid), sizeof fileSystem.f_fsid);
}

void MountedDisk::add(const std::string& fsid, std::string mountPoint, dev_t device) {
    mounts_[fsid] = Mount{std::move(mountPoint), device};
}

std::optional<std::string> MountedDisk::directoryPath(const FileId& directory) {
    const auto mount = mounts_.find(directory.fsid);
    if (mount == mounts_.end()) return std::nullopt;
    std::vector<char> storage(sizeof(file_handle) + directory.handle.size());
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = static_cast<unsigned>(directory.handle.size());
    handle->handle_type = directory.handleType;
    std::memcpy(storage.data() + sizeof(file_handle), directory.handle.data(),
                directory.handle.size());
    // Opened for each look-up: something else may be mounted there by now.
    const UniqueFd root(::open(mount->second.point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0 || fsidOf(root.get()) != directory.fsid) return std::nullopt;
    const UniqueFd opened(::open_by_handle_at(root.get(), handle, O_PATH | O_CLOEXEC));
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

}  // namespace platform::fsevents::backend
