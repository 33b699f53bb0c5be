// The event device's entry points: a device handle for root, clone and
// extended-info requests, and plain file behaviour for every other path.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "fsevents/fanotify_stream.h"
#include "platform/boundary.h"
#include "platform/fsevents.h"

namespace platform::fsevents {
namespace {

// Sockets and memory files each have an inode of their own while open, so the
// inode tells a descriptor of ours from any other.
using Inode = std::pair<dev_t, ino_t>;

std::optional<Inode> inodeOf(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return Inode{status.st_dev, status.st_ino};
}

class Registry {
  public:
    static Registry& instance() {
        static Registry registry;
        return registry;
    }

    void addDevice(const std::optional<Inode>& inode) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inode) devices_.insert(*inode);
    }
    bool isDevice(const std::optional<Inode>& inode) {
        std::lock_guard<std::mutex> lock(mutex_);
        return inode && devices_.count(*inode) != 0;
    }
    void removeDevice(const std::optional<Inode>& inode) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inode) devices_.erase(*inode);
    }

    void addClone(const std::optional<Inode>& inode,
                  const std::shared_ptr<std::atomic<bool>>& extendedInfo) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A stream that has ended has released its switch.
        std::erase_if(clones_, [](const auto& clone) { return clone.second.expired(); });
        if (inode) clones_[*inode] = extendedInfo;
    }
    std::shared_ptr<std::atomic<bool>> extendedInfoSwitch(const std::optional<Inode>& inode) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inode) return nullptr;
        const auto found = clones_.find(*inode);
        return found == clones_.end() ? nullptr : found->second.lock();
    }

  private:
    std::mutex mutex_;
    std::set<Inode> devices_;
    std::map<Inode, std::weak_ptr<std::atomic<bool>>> clones_;
};

int fail(int error) {
    errno = error;
    return -1;
}

int clone(const CloneRequest* request) {
    if (!request || !request->eventList || !request->fd) return fail(EFAULT);
    if (request->numEvents < 0 || request->eventQueueDepth <= 0) return fail(EINVAL);
    backend::ReportFlags flags{};
    const int given = std::min(request->numEvents, kEventTypeCount);
    for (int type = 0; type < given; ++type) flags[type] = request->eventList[type] != 0;
    auto extendedInfo = std::make_shared<std::atomic<bool>>(false);
    const int fd = backend::startStream(flags, static_cast<std::size_t>(request->eventQueueDepth),
                                        extendedInfo);
    if (fd < 0) return -1;
    Registry::instance().addClone(inodeOf(fd), extendedInfo);
    *request->fd = fd;
    return 0;
}

int dispatch(int fd, unsigned long request, void* argument) {
    const std::optional<Inode> inode = inodeOf(fd);
    if (Registry::instance().isDevice(inode)) {
        if (request != kCloneRequest) return fail(ENOTTY);
        return clone(static_cast<const CloneRequest*>(argument));
    }
    if (request == kWantExtendedInfo) {
        const auto extendedInfo = Registry::instance().extendedInfoSwitch(inode);
        if (!extendedInfo) return fail(ENOTTY);
        extendedInfo->store(true);
        return 0;
    }
    return ::ioctl(fd, request, argument);
}

}  // namespace

int open(const char* path, int flags) {
    // A file created here gets the usual 0666 less the umask.
    if (!path || std::strcmp(path, kDevicePath) != 0) return ::open(path, flags, 0666);
    if (::geteuid() != 0) return fail(EACCES);
    // The handle only needs an identity of its own until it is closed.
    const int fd = ::memfd_create("fsevents", MFD_CLOEXEC);
    if (fd < 0) return -1;
    Registry::instance().addDevice(inodeOf(fd));
    return fd;
}

int ioctl(int fd, unsigned long request, void* argument) {
    bool answered = false;
    const int result = platform::guarded("fsevents ioctl", -1, [&] {
        const int outcome = dispatch(fd, request, argument);
        answered = true;
        return outcome;
    });
    // Only a lack of memory or threads throws.
    if (!answered) errno = ENOMEM;
    return result;
}

int close(int fd) {
    Registry::instance().removeDevice(inodeOf(fd));
    return ::close(fd);
}

}  // namespace platform::fsevents
