#include "platform/run_loop.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::RunLoop;

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        read = fds[0], write = fds[1];
    }
    ~Pipe() {
        close(read);
        close(write);
    }
    void signal() const { ASSERT_EQ(::write(write, "x", 1), 1); }
    void drain() const {
        char byte;
        ASSERT_EQ(::read(read, &byte, 1), 1);
    }
};

// Runs the calling thread's loop until `done` or the time-out; false on time-out.
template <typename Predicate>
bool runUntil(Predicate done, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        RunLoop::current().runOnce(50ms);
    }
    return true;
}

TEST(RunLoop, WorkPostedFromOtherThreadsRunsOnTheLoopThreadInOrder) {
    auto& loop = RunLoop::current();
    const auto loopThread = std::this_thread::get_id();
    std::vector<int> seen;
    bool allOnLoopThread = true;
    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i) {
            loop.post([&, i] {
                seen.push_back(i);
                allOnLoopThread = allOnLoopThread && std::this_thread::get_id() == loopThread;
                if (i == 999) loop.stop();
            });
        }
    });
    loop.run();
    poster.join();
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(allOnLoopThread);
}

TEST(RunLoop, WorkPostedByAHandlerRunsAtTheNextTurn) {
    auto& loop = RunLoop::current();
    std::vector<int> seen;
    loop.post([&] {
        seen.push_back(1);
        loop.post([&] { seen.push_back(2); });
    });
    EXPECT_TRUE(loop.runOnce(0ms));
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_TRUE(loop.runOnce(1000ms));
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(RunLoop, StopFromAnotherThreadEndsRunAndAnEarlyStopIsKept) {
    std::promise<RunLoop*> made;
    std::atomic<bool> returned{false};
    std::thread owner([&] {
        auto& loop = RunLoop::current();
        loop.stop();  // before run(): the first run() returns at once
        loop.run();
        made.set_value(&loop);
        loop.run();
        returned = true;
    });
    RunLoop* loop = made.get_future().get();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned);
    loop->stop();
    owner.join();
    EXPECT_TRUE(returned);
}

TEST(RunLoop, ReaderRunsWhileTheDescriptorIsReadableUntilRemoved) {
    auto& loop = RunLoop::current();
    Pipe pipe;
    int calls = 0;
    loop.addReader(pipe.read, [&] {
        pipe.drain();
        if (++calls == 3) loop.removeReader(pipe.read);
    });
    for (int i = 0; i < 3; ++i) {
        pipe.signal();
        ASSERT_TRUE(runUntil([&] { return calls == i + 1; }));
    }
    pipe.signal();
    EXPECT_FALSE(loop.runOnce(100ms));
    EXPECT_EQ(calls, 3);
}

TEST(RunLoop, HandlersMayChangeReadersOfTheSameTurn) {
    auto& loop = RunLoop::current();
    Pipe first, second, third;
    int secondCalls = 0, thirdCalls = 0;
    // Both are readable in the same turn; whichever runs first removes the
    // other and adds a third reader in its place.
    auto replaceOther = [&](const Pipe& self, const Pipe& other) {
        self.drain();
        loop.removeReader(self.read);
        loop.removeReader(other.read);
        loop.addReader(third.read, [&] {
            third.drain();
            ++thirdCalls;
        });
    };
    loop.addReader(first.read, [&] { replaceOther(first, second); });
    loop.addReader(second.read, [&] {
        ++secondCalls;
        replaceOther(second, first);
    });
    first.signal();
    second.signal();
    ASSERT_TRUE(loop.runOnce(1000ms));
    third.signal();
    ASSERT_TRUE(runUntil([&] { return thirdCalls == 1; }));
    // Exactly one of the two ran: the other's event of that turn was stale.
    EXPECT_LE(secondCalls, 1);
    loop.removeReader(third.read);
}

TEST(RunLoop, TimersFireInDeadlineOrderAndCancelledOnesNever) {
    auto& loop = RunLoop::current();
    std::vector<int> fired;
    const auto start = std::chrono::steady_clock::now();
    loop.addTimer(60ms, [&] { fired.push_back(3); });
    loop.addTimer(20ms, [&] { fired.push_back(1); });
    const auto cancelled = loop.addTimer(30ms, [&] { fired.push_back(99); });
    loop.addTimer(40ms, [&] {
        fired.push_back(2);
        loop.addTimer(0ms, [&] { fired.push_back(4); });
    });
    loop.cancelTimer(cancelled);
    ASSERT_TRUE(runUntil([&] { return fired.size() == 4; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
    // The timer added by a handler fires after it; where it falls against the
    // 60 ms one depends on how late the 40 ms one ran.
    std::vector<int> withoutAdded;
    std::copy_if(fired.begin(), fired.end(), std::back_inserter(withoutAdded),
                 [](int n) { return n != 4; });
    EXPECT_EQ(withoutAdded, (std::vector<int>{1, 2, 3}));
    EXPECT_GT(std::find(fired.begin(), fired.end(), 4), std::find(fired.begin(), fired.end(), 2));
}

TEST(RunLoop, RunOnceWaitsWithoutSpinningAndReportsWhetherAnythingRan) {
    auto& loop = RunLoop::current();
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop.runOnce(300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    getrusage(RUSAGE_THREAD, &after);
    const auto cpu = [](const rusage& usage) {
        return usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec +
               usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec;
    };
    EXPECT_LT(cpu(after) - cpu(before), 100000L);  // a waiting loop uses almost no CPU

    loop.post([] {});
    EXPECT_TRUE(loop.runOnce(0ms));
}

TEST(RunLoop, AnExceptionLeavingAHandlerIsStoppedAndTheLoopGoesOn) {
    auto& loop = RunLoop::current();
    bool later = false;
    loop.post([] { throw std::runtime_error("handler failed"); });
    loop.post([&] { later = true; });
    ASSERT_TRUE(runUntil([&] { return later; }));
}

TEST(RunLoop, LoopThreadOperationsRefuseOtherThreads) {
    auto& loop = RunLoop::current();
    Pipe pipe;
    std::thread other([&] {
        EXPECT_ANY_THROW(loop.addReader(pipe.read, [] {}));
        EXPECT_ANY_THROW(loop.addTimer(1ms, [] {}));
        EXPECT_ANY_THROW(loop.run());
    });
    other.join();
}

TEST(RunLoop, APosterOutlivesItsLoopSafely) {
    std::function<bool(RunLoop::Handler)> poster;
    std::atomic<int> ran{0};
    std::thread owner([&] {
        poster = RunLoop::current().poster();
        EXPECT_TRUE(poster([&] { ++ran; }));
        RunLoop::current().runOnce(1000ms);
    });
    owner.join();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(poster([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}

}  // namespace
