/*
 * Starts one detached thread on first use that runs a RunLoop for the rest of the process, and
 * keeps its poster and thread id. MainThread posts work to that loop and compares the calling
 * thread against it.
 */
#include "platform/main_thread.h"

#include <future>
#include <thread>

#include "platform/run_loop.h"

namespace platform {
namespace {

struct Main {
    std::function<bool(RunLoop::Handler)> post;
    std::thread::id id;
};

const Main& theMain() {
    // Started once and never stopped: the main thread runs until the process ends.
    static const Main* const main = [] {
        auto* started = new Main();
        std::promise<void> ready;
        std::future<void> running = ready.get_future();
        std::thread([started, ready = std::move(ready)]() mutable {
            RunLoop& loop = RunLoop::current();
            started->post = loop.poster();
            started->id = std::this_thread::get_id();
            ready.set_value();
            loop.run();
        }).detach();
        running.wait();
        return started;
    }();
    return *main;
}

}  // namespace

void MainThread::post(std::function<void()> work) { theMain().post(std::move(work)); }

// The first call from any thread, even this check, starts the loop thread.
bool MainThread::isCurrent() { return std::this_thread::get_id() == theMain().id; }

}  // namespace platform
