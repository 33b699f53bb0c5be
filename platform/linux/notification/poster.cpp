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

#include <vector>

#include "directory.h"
#include "platform/log.h"

namespace platform::notification_poster {
namespace {

using Clock = std::chrono::steady_clock;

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

// The endpoint's socket itself, opened without following a link, or -1 when
// the entry is not a socket of the directory's owner (logged) or is gone.
int openEndpoint(int directoryFd, uid_t owner, const std::string& entry) {
    const int fd = openat(directoryFd, entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != owner) {
        log("notifications: " + entry + " is not an observer's socket; not used");
        close(fd);
        return -1;
    }
    return fd;
}

void removeDeadEndpoint(int directoryFd, int endpointFd, const std::string& entry) {
    struct stat opened {}, now {};
    // Only the socket that was found dead, never what has taken its name since.
    if (fstat(endpointFd, &opened) == 0 &&
        fstatat(directoryFd, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_ino == now.st_ino && opened.st_dev == now.st_dev) {
        unlinkat(directoryFd, entry.c_str(), 0);
    }
}

// A connected, non-blocking socket, or -1 when the endpoint turned out dead
// (and was removed) or could not be reached before the deadline.
int connectTo(int directoryFd, uid_t owner, const std::string& entry, Clock::time_point deadline) {
    const int endpointFd = openEndpoint(directoryFd, owner, entry);
    if (endpointFd < 0) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        close(endpointFd);
        return -1;
    }
    // Bounds the wait for room in a full listening queue.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    const auto wait = std::max<std::int64_t>(left.count(), 1000);
    const timeval stall{static_cast<time_t>(wait / 1000000), static_cast<suseconds_t>(wait % 1000000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Through the opened socket, so that the name cannot be swapped in between.
    const std::string path = "/proc/self/fd/" + std::to_string(endpointFd);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    while (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        if (errno == ECONNREFUSED) {
            removeDeadEndpoint(directoryFd, endpointFd, entry);
        } else if (errno == EAGAIN) {
            log("notifications: observer " + entry + " accepts no connection; passed over");
        } else {
            log("notifications: cannot reach observer " + entry + ": " + strerror(errno));
        }
        close(endpointFd);
        close(fd);
        return -1;
    }
    close(endpointFd);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// One observer's share of the post.
struct Delivery {
    std::string entry;
    int fd;
    Pieces pieces;
    std::string_view piece;
    bool sent = false;  // the whole frame is written; the acknowledgement is awaited
    bool done = false;

    void finish() {
        done = true;
        close(fd);
    }

    // Writes what the socket takes now.
    void write() {
        for (;;) {
            if (piece.empty()) piece = pieces();
            if (piece.empty()) {
                sent = true;
                return;
            }
            const ssize_t count = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count > 0) {
                piece.remove_prefix(static_cast<std::size_t>(count));
            } else if (errno == EAGAIN) {
                return;
            } else if (errno != EINTR) {
                finish();  // it closed: removed while we posted
                return;
            }
        }
    }

    void readAcknowledgement() {
        char ack = 0;
        const ssize_t count = recv(fd, &ack, 1, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        finish();
    }
};

// Serves every observer at once, so that one that stalls costs the others
// nothing, until each is done or the post's deadline passes.
void deliverAll(std::vector<Delivery>& deliveries, Clock::time_point deadline) {
    for (auto& delivery : deliveries) delivery.write();
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<Delivery*> owners;
        for (auto& delivery : deliveries) {
            if (delivery.done) continue;
            waiting.push_back({delivery.fd, static_cast<short>(delivery.sent ? POLLIN : POLLOUT), 0});
            owners.push_back(&delivery);
        }
        if (waiting.empty()) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 0; ready > 0 && i < waiting.size(); ++i) {
            if (waiting[i].revents == 0) continue;
            Delivery& delivery = *owners[i];
            if (delivery.sent) {
                delivery.readAcknowledgement();
            } else if (waiting[i].revents & POLLOUT) {
                delivery.write();
            } else {
                delivery.finish();  // hung up or failed before taking the frame
            }
        }
    }
    for (auto& delivery : deliveries) {
        if (delivery.done) continue;
        log("notifications: observer " + delivery.entry +
            (delivery.sent ? " did not acknowledge in time" : " stopped reading") + "; passed over");
        delivery.finish();
    }
}

}  // namespace

void post(const String& name, const FrameSource& frame) {
    const auto until = Clock::now() + kPostDeadline;
    notification_directory::RealUserFiles asUser;
    const int directoryFd = notification_directory::openNameDirectory(name, false);
    if (directoryFd < 0) return;  // nobody has ever observed the name
    struct stat directory {};
    if (fstat(directoryFd, &directory) != 0) {
        close(directoryFd);
        return;
    }
    std::vector<Delivery> deliveries;
    for (const auto& entry : endpointsIn(directoryFd)) {
        const int fd = connectTo(directoryFd, directory.st_uid, entry, until);
        if (fd >= 0) deliveries.push_back(Delivery{entry, fd, frame(), {}});
    }
    close(directoryFd);
    deliverAll(deliveries, until);
}

FrameSource wholeFrame(const std::string& frame) {
    return [&frame] {
        return [&frame, given = false]() mutable {
            if (given) return std::string_view();
            given = true;
            return std::string_view(frame);
        };
    };
}

}  // namespace platform::notification_poster
