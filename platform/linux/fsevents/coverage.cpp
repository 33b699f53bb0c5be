#include "platform/fsevents_coverage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "fsevents/marked_mounts.h"
#include "platform/unique_fd.h"

namespace platform::fsevents {
namespace {

// The path itself, else the nearest folder above it that exists.
UniqueFd openNearest(std::string path) {
    for (;;) {
        UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (fd.get() >= 0 || path == "/") return fd;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// The kernel marks a whole file system only when it has an id and can name
// any of its files by a handle that opens again.
bool namedByHandle(int fd) {
    struct statfs fileSystem;
    if (::fstatfs(fd, &fileSystem) != 0) return false;
    const auto& fsid = fileSystem.f_fsid;
    if (fsid.__val[0] == 0 && fsid.__val[1] == 0) return false;
    std::vector<char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    return ::name_to_handle_at(fd, "", handle, &mountId, AT_EMPTY_PATH) == 0;
}

}  // namespace

bool monitorCanWatch(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    const UniqueFd fd = openNearest(path);
    struct statx status;
    if (fd.get() < 0 ||
        ::statx(fd.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) != 0 ||
        !(status.stx_mask & STATX_MNT_ID)) {
        return false;
    }
    const std::vector<backend::MountEntry> table = backend::readMountTable();
    const auto mount = std::find_if(table.begin(), table.end(), [&](const auto& entry) {
        return static_cast<std::uint64_t>(entry.id) == status.stx_mnt_id;
    });
    return mount != table.end() &&
           backend::coverageOf(*mount) == backend::Coverage::kWatchable &&
           namedByHandle(fd.get());
}

}  // namespace platform::fsevents
