#pragma once
// A run loop per thread: it waits on file descriptors and timers and runs work
// posted to it, all on its own thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class RunLoop {
public:
    using Handler = std::function<void()>;
    using TimerId = std::uint64_t;

    // The calling thread's run loop, made on first use; it lives as long as
    // its thread.
    static RunLoop& current();

    // Runs until stop() is called (from any thread). Handlers run one at a time;
    // an exception that leaves a handler is logged and stopped there. A stop
    // requested while the loop is not running ends its next run() at once.
    void run();
    // Runs handlers that are due now, or until the time-out passes; returns
    // whether any handler ran. For tests and for loops that poll.
    bool runOnce(std::chrono::milliseconds timeout);
    void stop();

    // Any thread: the work runs on this loop's thread at its next turn.
    void post(Handler work);

    // Any thread, and safe to keep after the loop's thread has ended: posts
    // work to this loop, or drops it and returns false once the loop is gone.
    std::function<bool(Handler)> poster();

    // Loop thread only. The handler runs whenever the descriptor is readable
    // (or hung up), until removeReader. The loop does not own the descriptor.
    void addReader(int fd, Handler onReadable);
    void removeReader(int fd);

    // Loop thread only. A timer that fires once after the delay.
    TimerId addTimer(std::chrono::milliseconds delay, Handler onFire);
    void cancelTimer(TimerId id);

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    RunLoop();
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
