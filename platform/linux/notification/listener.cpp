#include "listener.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "frame.h"
#include "platform/log.h"
#include "platform/log_limit.h"
#include "platform/run_loop.h"

namespace platform::notification_listener {
namespace {

using namespace std::chrono_literals;

// A peer that sends nothing for this long while its frame is incomplete is
// dropped, so that a stuck poster cannot hold a descriptor for ever.
constexpr auto kIdleTimeout = 30s;

// The bytes of frames still arriving, over every connection: past this the
// connection that brings more is dropped, so that many peers at once cannot
// make the process hold more than one frame's worth each.
constexpr std::size_t kMaxPendingBytes = 2 * notification_frame::kMaxBodyBytes;

// Any peer of the user's can make these lines: at most one of a kind a second.
void logRefused(std::string_view kind, const std::string& text) {
    logLimited(kind, "notifications: " + text);
}

// Only the user's own processes and root's may post; the directory's mode
// already keeps others out, and this holds even where it does not.
bool peerMayPost(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        log(std::string("notifications: cannot identify a poster: ") + strerror(errno));
        return false;
    }
    if (peer.uid == 0 || peer.uid == getuid() || peer.uid == geteuid()) return true;
    logRefused("notifications: poster refused",
               "refused a poster of user " + std::to_string(peer.uid));
    return false;
}

// Everything here runs on the listener thread, except instance() and post().
class Listener {
  public:
    static Listener& instance() {
        // Never destroyed: the thread runs until the process ends.
        static Listener* listener = new Listener;
        return *listener;
    }

    void post(RunLoop::Handler work) { loop_->post(std::move(work)); }

    void addEndpoint(std::uint64_t observer, int listenFd, String name, Deliver deliver,
                     std::function<void()> onGone) {
        endpoints_[observer] =
            Endpoint{listenFd, std::move(name), std::move(deliver), std::move(onGone)};
        loop_->addReader(listenFd, [this, observer] { accept(observer); });
    }

    void removeEndpoint(std::uint64_t observer) {
        const auto found = endpoints_.find(observer);
        if (found == endpoints_.end()) return;
        loop_->removeReader(found->second.listenFd);
        close(found->second.listenFd);
        endpoints_.erase(found);
        std::vector<int> ofObserver;
        for (const auto& [fd, connection] : connections_) {
            if (connection.observer == observer) ofObserver.push_back(fd);
        }
        for (const int fd : ofObserver) drop(fd, nullptr);
    }

  private:
    struct Endpoint {
        int listenFd;
        String name;
        Deliver deliver;
        std::function<void()> onGone;
    };
    struct Connection {
        std::uint64_t observer = 0;
        std::string bytes;
        RunLoop::TimerId idle = 0;
    };

    Listener() {
        std::promise<RunLoop*> started;
        std::thread([&started] {
            RunLoop& loop = RunLoop::current();
            started.set_value(&loop);
            loop.run();
        }).detach();
        loop_ = started.get_future().get();
    }

    void accept(std::uint64_t observer) {
        const int listenFd = endpoints_.at(observer).listenFd;
        for (;;) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN)
                    log(std::string("notifications: accept failed: ") + strerror(errno));
                return;
            }
            if (!peerMayPost(fd)) {
                close(fd);
                continue;
            }
            connections_[fd].observer = observer;
            loop_->addReader(fd, [this, fd] { read(fd); });
            armIdleTimer(fd);
        }
    }

    void armIdleTimer(int fd) {
        auto& connection = connections_[fd];
        loop_->cancelTimer(connection.idle);
        connection.idle =
            loop_->addTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kIdleTimeout),
                            [this, fd] { drop(fd, "no data for too long"); });
    }

    // Closes the connection; a reason is logged as a dropped notification.
    void drop(int fd, const char* reason) {
        const auto found = connections_.find(fd);
        if (found == connections_.end()) return;
        if (reason) {
            logRefused("notifications: dropped",
                       std::string("malformed notification dropped: ") + reason);
        }
        loop_->cancelTimer(found->second.idle);
        loop_->removeReader(fd);
        close(fd);
        pendingBytes_ -= found->second.bytes.size();
        connections_.erase(found);
    }

    void read(int fd) {
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t count = ::read(fd, chunk, sizeof chunk);
            if (count > 0) {
                const auto size = static_cast<std::size_t>(count);
                if (pendingBytes_ + size > kMaxPendingBytes) {
                    drop(fd, "too many bytes pending");
                    return;
                }
                pendingBytes_ += size;
                connections_[fd].bytes.append(chunk, size);
                if (frameEnded(fd)) return;
            } else if (count == 0) {
                drop(fd, connections_[fd].bytes.empty() ? nullptr : "connection closed mid-frame");
                return;
            } else if (errno == EAGAIN) {
                armIdleTimer(fd);
                return;
            } else if (errno != EINTR) {
                drop(fd, strerror(errno));
                return;
            }
        }
    }

    // True once the connection is done with: a whole frame has arrived (then it
    // is acknowledged and delivered) or the bytes cannot be a frame.
    bool frameEnded(int fd) {
        auto& bytes = connections_[fd].bytes;
        if (bytes.size() < notification_frame::kHeaderSize) return false;
        const std::uint64_t body = notification_frame::bodyLength(bytes);
        if (body > notification_frame::kMaxBodyBytes) {
            drop(fd, "frame over the size limit");
            return true;
        }
        const std::uint64_t total = notification_frame::kHeaderSize + body;
        if (bytes.size() < total) {
            // One allocation for the whole frame, which the size limit bounds.
            bytes.reserve(total);
            return false;
        }
        if (bytes.size() > total) {
            drop(fd, "bytes after the frame");
            return true;
        }
        // The acknowledgement tells the poster that the payload is here, so
        // that it can go on; the handler's pace no longer concerns it.
        const char ack = 1;
        ::send(fd, &ack, 1, MSG_NOSIGNAL);
        const std::uint64_t observer = connections_[fd].observer;
        pendingBytes_ -= bytes.size();
        auto frame = std::make_shared<const std::string>(std::move(bytes));
        bytes.clear();
        drop(fd, nullptr);
        deliver(observer, std::move(frame));
        return true;
    }

    void deliver(std::uint64_t observer, std::shared_ptr<const std::string> frame) {
        auto notification = notification_frame::splitBody(
            std::string_view(*frame).substr(notification_frame::kHeaderSize));
        if (!notification) {
            logRefused("notifications: dropped",
                       "malformed notification dropped: undecodable payload");
            return;
        }
        const auto found = endpoints_.find(observer);
        // A shortened name's directory may be shared with another name.
        if (found == endpoints_.end() || notification->name != found->second.name) return;
        if (!found->second.deliver(std::move(frame), notification->userInfo)) {
            found->second.onGone();
        }
    }

    RunLoop* loop_ = nullptr;
    std::unordered_map<std::uint64_t, Endpoint> endpoints_;
    std::unordered_map<int, Connection> connections_;
    std::size_t pendingBytes_ = 0;  // in connections_, all together
};

}  // namespace

void add(std::uint64_t observer, int listenFd, String name, Deliver deliver,
         std::function<void()> onGone) {
    auto& listener = Listener::instance();
    listener.post([&listener, observer, listenFd, name = std::move(name),
                   deliver = std::move(deliver), onGone = std::move(onGone)]() mutable {
        listener.addEndpoint(observer, listenFd, std::move(name), std::move(deliver),
                             std::move(onGone));
    });
}

void remove(std::uint64_t observer) {
    auto& listener = Listener::instance();
    listener.post([&listener, observer] { listener.removeEndpoint(observer); });
}

}  // namespace platform::notification_listener
