#include "platform/run_loop.h"

#include <errno.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/boundary.h"
#include "platform/exception.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Key of the wake-up eventfd in the epoll set; readers get keys from 1 up.
constexpr std::uint64_t kWakeKey = 0;

[[noreturn]] void fail(const std::string& what) {
    throw Exception("RunLoop", what + ": " + strerror(errno));
}

}  // namespace

struct RunLoop::State {
    const int epollFd;
    const int wakeFd;
    const std::thread::id owner = std::this_thread::get_id();

    std::mutex postedMutex;
    std::deque<Handler> posted;
    std::atomic<bool> stopRequested{false};

    // Loop thread only. A reader's key changes with every addReader, so that
    // an event reported for a reader removed (or replaced) by an earlier
    // handler of the same turn is recognised as stale.
    std::unordered_map<std::uint64_t, std::shared_ptr<Handler>> readers;
    std::unordered_map<int, std::uint64_t> keyOfFd;
    std::uint64_t nextKey = kWakeKey + 1;

    std::map<std::pair<Clock::time_point, TimerId>, Handler> timers;
    std::unordered_map<TimerId, Clock::time_point> deadlineOfTimer;
    TimerId nextTimer = 1;

    State()
        : epollFd(epoll_create1(EPOLL_CLOEXEC)), wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (epollFd < 0 || wakeFd < 0) {
            const int error = errno;
            if (epollFd >= 0) close(epollFd);
            if (wakeFd >= 0) close(wakeFd);
            errno = error;
            fail("cannot create the loop's descriptors");
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kWakeKey;
        if (epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &event) != 0)
            fail("cannot watch the wake-up");
    }

    ~State() {
        close(wakeFd);
        close(epollFd);
    }

    void requireOwner(const char* operation) const {
        if (std::this_thread::get_id() != owner) {
            throw Exception("RunLoop", std::string(operation) + " called off the loop's thread");
        }
    }

    void wake() {
        const std::uint64_t one = 1;
        // The counter saturates only after 2^64-1 wake-ups; EAGAIN then still
        // leaves the descriptor readable, which is all that matters.
        while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    void post(Handler work) {
        {
            std::lock_guard lock(postedMutex);
            posted.push_back(std::move(work));
        }
        wake();
    }

    static bool call(const Handler& handler) {
        guarded("RunLoop handler", [&] { handler(); });
        return true;
    }

    int waitMilliseconds(std::optional<Clock::duration> limit) {
        {
            std::lock_guard lock(postedMutex);
            if (!posted.empty()) return 0;
        }
        std::optional<Clock::duration> wait = limit;
        if (!timers.empty()) {
            const auto untilTimer =
                std::max(timers.begin()->first.first - Clock::now(), Clock::duration::zero());
            if (!wait || untilTimer < *wait) wait = untilTimer;
        }
        if (!wait) return -1;
        // Rounded up, so that a timer is never polled for before it is due.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
        return static_cast<int>(std::min<std::int64_t>(ms, 24 * 3600 * 1000));
    }

    // One turn: waits up to the limit (none: until something happens), then
    // runs the ready readers, the due timers and the work posted so far.
    bool turn(std::optional<Clock::duration> limit) {
        epoll_event events[64];
        const int count = epoll_wait(epollFd, events, 64, waitMilliseconds(limit));
        if (count < 0 && errno != EINTR) fail("epoll_wait failed");
        bool ran = false;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t key = events[i].data.u64;
            if (key == kWakeKey) {
                std::uint64_t counter;
                while (read(wakeFd, &counter, sizeof counter) < 0 && errno == EINTR) {
                }
                continue;
            }
            const auto found = readers.find(key);
            if (found == readers.end()) continue;  // removed by an earlier handler of this turn
            const std::shared_ptr<Handler> handler = found->second;
            ran = call(*handler);
        }
        const auto now = Clock::now();
        while (!timers.empty() && timers.begin()->first.first <= now) {
            auto node = timers.extract(timers.begin());
            deadlineOfTimer.erase(node.key().second);
            ran = call(node.mapped());
        }
        std::deque<Handler> work;
        {
            std::lock_guard lock(postedMutex);
            work.swap(posted);
        }
        for (const auto& handler : work) ran = call(handler);
        return ran;
    }
};

RunLoop& RunLoop::current() {
    thread_local RunLoop loop;
    return loop;
}

RunLoop::RunLoop() : state_(std::make_shared<State>()) {}

RunLoop::~RunLoop() = default;

void RunLoop::run() {
    state_->requireOwner("run");
    while (!state_->stopRequested.exchange(false)) state_->turn(std::nullopt);
}

bool RunLoop::runOnce(std::chrono::milliseconds timeout) {
    state_->requireOwner("runOnce");
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (state_->turn(std::max(deadline - Clock::now(), Clock::duration::zero()))) return true;
        if (Clock::now() >= deadline || state_->stopRequested.load()) return false;
    }
}

void RunLoop::stop() {
    state_->stopRequested = true;
    state_->wake();
}

void RunLoop::post(Handler work) { state_->post(std::move(work)); }

std::function<bool(RunLoop::Handler)> RunLoop::poster() {
    return [weak = std::weak_ptr<State>(state_)](Handler work) {
        const auto state = weak.lock();
        if (!state) return false;
        state->post(std::move(work));
        return true;
    };
}

void RunLoop::addReader(int fd, Handler onReadable) {
    state_->requireOwner("addReader");
    removeReader(fd);
    const std::uint64_t key = state_->nextKey++;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = key;
    if (epoll_ctl(state_->epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
        fail("cannot watch descriptor " + std::to_string(fd));
    }
    state_->readers.emplace(key, std::make_shared<Handler>(std::move(onReadable)));
    state_->keyOfFd[fd] = key;
}

void RunLoop::removeReader(int fd) {
    state_->requireOwner("removeReader");
    const auto found = state_->keyOfFd.find(fd);
    if (found == state_->keyOfFd.end()) return;
    // ENOENT or EBADF when the descriptor was closed first: epoll has already
    // forgotten it, and only our own record is left to drop.
    epoll_ctl(state_->epollFd, EPOLL_CTL_DEL, fd, nullptr);
    state_->readers.erase(found->second);
    state_->keyOfFd.erase(found);
}

RunLoop::TimerId RunLoop::addTimer(std::chrono::milliseconds delay, Handler onFire) {
    state_->requireOwner("addTimer");
    const TimerId id = state_->nextTimer++;
    const auto deadline = Clock::now() + delay;
    state_->timers.emplace(std::make_pair(deadline, id), std::move(onFire));
    state_->deadlineOfTimer.emplace(id, deadline);
    return id;
}

void RunLoop::cancelTimer(TimerId id) {
    state_->requireOwner("cancelTimer");
    const auto found = state_->deadlineOfTimer.find(id);
    if (found == state_->deadlineOfTimer.end()) return;
    state_->timers.erase(std::make_pair(found->second, id));
    state_->deadlineOfTimer.erase(found);
}

}  // namespace platform
