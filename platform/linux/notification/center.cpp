#include "platform/notification_center.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "directory.h"
#include "frame.h"
#include "listener.h"
#include "poster.h"
#include "platform/exception.h"
#include "platform/log.h"
#include "platform/run_loop.h"

namespace platform {
namespace {

// One observer: its endpoint in the file system and its handler. The socket
// itself belongs to the listener thread; deliveries hold the handler weakly,
// so that none starts once the observer is removed.
struct Observer {
    int directoryFd = -1;
    std::string entry;
    pid_t owner = 0;
    std::shared_ptr<const void> handlers;

    void unlinkEndpoint() const {
        // A forked child that exits must not remove its parent's endpoints.
        if (getpid() != owner) return;
        notification_directory::RealUserFiles asUser;
        unlinkat(directoryFd, entry.c_str(), 0);
    }
};

[[noreturn]] void fail(const std::string& what) {
    throw Exception("DistributedNotificationCenter", what + ": " + strerror(errno));
}

std::string uniqueEntryName() {
    static std::atomic<unsigned> counter{0};
    unsigned long long random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) random = 0;
    char name[64];
    std::snprintf(name, sizeof name, "%d-%u-%016llx", static_cast<int>(getpid()), counter++,
                  random);
    return name;
}

// A listening socket bound at `entry` in the directory. It is bound under a
// hidden name and renamed into place once it listens: a poster that met it
// half made would take it for a dead endpoint and remove it.
int listenAt(int directoryFd, const std::string& entry) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("cannot create a socket");
    const std::string hidden = "." + entry;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = notification_directory::entryPath(directoryFd, hidden);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    notification_directory::RealUserFiles asUser;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0 ||
        renameat(directoryFd, hidden.c_str(), directoryFd, entry.c_str()) != 0) {
        const int error = errno;
        unlinkat(directoryFd, hidden.c_str(), 0);
        close(fd);
        errno = error;
        fail("cannot set up an observer endpoint");
    }
    return fd;
}

}  // namespace

struct DistributedNotificationCenter::State {
    std::mutex mutex;
    std::unordered_map<ObserverId, Observer> observers;
    ObserverId nextId = 1;

    // Observers are removed at a normal exit; those of a killed process stay
    // until a poster finds them dead.
    static void removeAllAtExit() {
        auto& state = *defaultCenter().state_;
        std::lock_guard lock(state.mutex);
        for (const auto& [id, observer] : state.observers) observer.unlinkEndpoint();
    }
};

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    // Never destroyed: the listener thread may use it until the process ends.
    static DistributedNotificationCenter* center = [] {
        auto* made = new DistributedNotificationCenter;
        atexit(State::removeAllAtExit);
        return made;
    }();
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter() : state_(new State) {}

DistributedNotificationCenter::~DistributedNotificationCenter() { delete state_; }

// One of the two is set.
struct DistributedNotificationCenter::Handlers {
    Handler plain;
    ReadingHandler reading;
};

DistributedNotificationCenter::ObserverId DistributedNotificationCenter::addObserver(
    const String& name, Handler handler) {
    return add(name, std::make_shared<Handlers>(Handlers{std::move(handler), nullptr}));
}

DistributedNotificationCenter::ObserverId DistributedNotificationCenter::addReadingObserver(
    const String& name, ReadingHandler handler) {
    return add(name, std::make_shared<Handlers>(Handlers{nullptr, std::move(handler)}));
}

DistributedNotificationCenter::ObserverId DistributedNotificationCenter::add(
    const String& name, std::shared_ptr<Handlers> handlers) {
    auto toLoop = RunLoop::current().poster();
    const int directoryFd = notification_directory::openNameDirectory(name, true);
    if (directoryFd < 0) {
        throw Exception("DistributedNotificationCenter", "no usable notification directory");
    }
    const std::string entry = uniqueEntryName();
    int listenFd;
    try {
        listenFd = listenAt(directoryFd, entry);
    } catch (...) {
        close(directoryFd);
        throw;
    }
    ObserverId id;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextId++;
        state_->observers.emplace(id, Observer{directoryFd, entry, getpid(), handlers});
    }
    notification_listener::add(
        id, listenFd, name,
        [toLoop = std::move(toLoop), weak = std::weak_ptr(handlers), name](
            std::shared_ptr<const std::string> frame, std::optional<std::string_view> userInfo) {
            const auto current = weak.lock();
            if (!current) return true;  // removed: nothing more is delivered
            if (current->reading) {
                // The frame stays with the call, read in place.
                return toLoop([weak, name, frame = std::move(frame), userInfo] {
                    const auto handlers = weak.lock();
                    if (!handlers) return;
                    if (!userInfo) return handlers->reading(name, nullptr);
                    PayloadReader reader(*userInfo);
                    handlers->reading(name, &reader);
                });
            }
            Notification notification{name, std::nullopt};
            if (userInfo) notification.userInfo = PayloadReader(*userInfo).readValue();
            frame.reset();
            auto delivered = std::make_shared<const Notification>(std::move(notification));
            return toLoop([weak, delivered] {
                if (const auto handlers = weak.lock()) handlers->plain(*delivered);
            });
        },
        [this, id] { removeObserver(id); });
    return id;
}

void DistributedNotificationCenter::removeObserver(ObserverId id) {
    Observer observer;
    {
        std::lock_guard lock(state_->mutex);
        const auto found = state_->observers.find(id);
        if (found == state_->observers.end()) return;
        observer = std::move(found->second);
        state_->observers.erase(found);
    }
    observer.unlinkEndpoint();
    close(observer.directoryFd);
    notification_listener::remove(id);
}

void DistributedNotificationCenter::post(const String& name, const std::optional<Value>& userInfo) {
    const std::string frame = notification_frame::encode(name, userInfo);
    notification_poster::post(name, notification_poster::wholeFrame(frame));
}

void DistributedNotificationCenter::post(const String& name, const String& key,
                                         const DictionaryList& list) {
    const std::string head =
        notification_frame::listFrameHead(name, key, list.size(), list.encodedBytes());
    notification_poster::post(name, [&head, &list]() -> notification_poster::Pieces {
        // Each observer reads the list from its start, a piece at a time.
        struct Cursor {
            explicit Cursor(const DictionaryList& list) : elements(list) {}
            bool headGiven = false;
            DictionaryList::Reader elements;
            std::string piece;
        };
        auto cursor = std::make_shared<Cursor>(list);
        return [&head, cursor]() -> std::string_view {
            if (!cursor->headGiven) {
                cursor->headGiven = true;
                return head;
            }
            constexpr std::size_t kPieceSize = 64 * 1024;
            cursor->piece.clear();
            while (cursor->piece.size() < kPieceSize) {
                const auto element = cursor->elements.next();
                if (!element) break;
                notification_frame::appendDictionary(cursor->piece, *element);
            }
            return cursor->piece;
        };
    });
}

}  // namespace platform
