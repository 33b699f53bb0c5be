#include "poster.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "directory.h"
#include "platform/log.h"

namespace platform::notification_poster {
namespace {

// Names of the endpoints in the directory; entries starting with '.' are
// endpoints still being set up.
std::vector<std::string> endpointsIn(int directoryFd) {
    std::vector<std::string> names;
    const int listFd = dup(directoryFd);
    if (listFd < 0) return names;
    DIR* directory = fdopendir(listFd);
    if (!directory) {
        close(listFd);
        return names;
    }
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(directory);
    return names;
}

void removeDeadEndpoint(int directoryFd, const std::string& entry) {
    struct stat info {};
    // Only sockets are endpoints; anything else is not ours to delete.
    if (fstatat(directoryFd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(info.st_mode)) {
        unlinkat(directoryFd, entry.c_str(), 0);
    }
}

// Connects within the stall time-out; -1 when the endpoint turned out dead
// (and was removed) or could not be reached.
int connectTo(int directoryFd, const std::string& entry) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Bounds the wait for room in a full listening queue.
    const timeval stall{kStallSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = notification_directory::entryPath(directoryFd, entry);
    if (path.size() >= sizeof address.sun_path) {
        close(fd);
        return -1;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    while (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        if (errno == ECONNREFUSED) {
            removeDeadEndpoint(directoryFd, entry);
        } else if (errno == EAGAIN) {
            log("notifications: observer " + entry + " accepts no connection; passed over");
        } else if (errno != ENOENT) {
            log("notifications: cannot reach observer " + entry + ": " + strerror(errno));
        }
        close(fd);
        return -1;
    }
    return fd;
}

using Clock = std::chrono::steady_clock;

// Waits for the descriptor to become ready until the deadline; false when it
// did not.
bool waitUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, events, 0};
        const int count = poll(&ready, 1, static_cast<int>(left.count()));
        if (count > 0) return true;
        if (count < 0 && errno != EINTR) return false;
    }
}

// False when the observer stalled or went away before it had the frame. The
// stall time-out counts from the observer's last progress, so a large frame
// to an observer that keeps reading takes as long as it takes.
bool handOver(int fd, const std::string& frame, const std::string& entry) {
    auto deadline = Clock::now() + std::chrono::seconds(kStallSeconds);
    for (std::size_t sent = 0; sent < frame.size();) {
        const ssize_t count =
            send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            deadline = Clock::now() + std::chrono::seconds(kStallSeconds);
        } else if (errno == EAGAIN) {
            if (!waitUntil(fd, POLLOUT, deadline)) {
                log("notifications: observer " + entry + " stopped reading; passed over");
                return false;
            }
        } else if (errno != EINTR) {
            return false;  // it closed: removed while we posted
        }
    }
    if (!waitUntil(fd, POLLIN, Clock::now() + std::chrono::seconds(kStallSeconds))) {
        log("notifications: observer " + entry + " did not acknowledge in time; passed over");
        return false;
    }
    char ack = 0;
    return recv(fd, &ack, 1, MSG_DONTWAIT) == 1;
}

}  // namespace

void post(const String& name, const std::string& frame) {
    notification_directory::RealUserFiles asUser;
    const int directoryFd = notification_directory::openNameDirectory(name, false);
    if (directoryFd < 0) return;  // nobody has ever observed the name
    for (const auto& entry : endpointsIn(directoryFd)) {
        const int fd = connectTo(directoryFd, entry);
        if (fd < 0) continue;
        handOver(fd, frame, entry);
        close(fd);
    }
    close(directoryFd);
}

}  // namespace platform::notification_poster
