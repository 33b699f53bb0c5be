#include "fsevents/directory_reach.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "fsevents/mounted_disk.h"
#include "fsevents/notification.h"
#include "platform/unique_fd.h"

namespace platform::fsevents::backend {
namespace {

// Verdicts kept at most before they are all asked again.
constexpr std::size_t kMaxVerdicts = 8192;
// Directories walked up at most; a deeper one is not decided.
constexpr std::size_t kMaxLevels = 100000;

// Without AT_EACCESS the check is made as the real user, not as root.
std::optional<bool> allows(int fd, int mode) {
    if (::faccessat(fd, "", mode, AT_EMPTY_PATH) == 0) return true;
    if (errno == EACCES || errno == EPERM) return false;
    return std::nullopt;
}

bool sameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string handleKey(int fd) {
    std::vector<char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(fd, "", handle, &mountId, AT_EMPTY_PATH) != 0) return std::string();
    const std::string fsid = fsidOf(fd);
    if (fsid.empty()) return std::string();
    return makeFileId(fsid, handle->handle_type,
                      std::string(storage.data() + sizeof(file_handle), handle->handle_bytes))
        .key;
}

std::optional<bool> DirectoryReach::listable(int directory) {
    struct stat status;
    // A removed directory can still be open; what held it is not known.
    if (::fstat(directory, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_nlink == 0) {
        return std::nullopt;
    }
    // Reading a directory lists its names; searching it is not needed for that.
    const std::optional<bool> own = allows(directory, R_OK);
    if (!own || !*own) return own;
    return searchableAbove(directory);
}

std::optional<bool> DirectoryReach::searchableAbove(int directory) {
    struct stat root, below, current;
    if (::stat("/", &root) != 0 || ::fstat(directory, &below) != 0) return std::nullopt;
    std::vector<std::string> walked;
    std::optional<bool> verdict;
    UniqueFd above(::openat(directory, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t level = 0;; ++level) {
        if (above.get() < 0 || ::fstat(above.get(), &current) != 0 || level == kMaxLevels) {
            return std::nullopt;
        }
        // ".." of the top is the top itself.
        if (sameObject(current, below)) break;
        const std::string key = handleKey(above.get());
        if (const auto known = searchable_.find(key); !key.empty() && known != searchable_.end()) {
            verdict = known->second;
            break;
        }
        const std::optional<bool> allowed = allows(above.get(), X_OK);
        if (!allowed) return std::nullopt;
        if (!key.empty()) walked.push_back(key);
        if (!*allowed) {
            verdict = false;
            break;
        }
        if (sameObject(current, root)) break;
        below = current;
        above = UniqueFd(::openat(above.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    const bool result = verdict.value_or(true);
    // Every directory walked lets the user through, up to the verdict; of a
    // very deep walk the directories nearest the start are kept.
    if (walked.size() > kMaxVerdicts) walked.resize(kMaxVerdicts);
    if (searchable_.size() + walked.size() > kMaxVerdicts) searchable_.clear();
    for (const std::string& key : walked) searchable_.emplace(key, result);
    return result;
}

}  // namespace platform::fsevents::backend
