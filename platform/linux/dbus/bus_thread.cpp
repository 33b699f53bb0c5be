/*
 * Makes one GLib main context at first use and runs its loop on a detached thread for the rest of
 * the process. runOnBusThread hands work to that context and blocks the caller on a condition
 * variable until runWork marks it done; work asked for from the bus thread itself runs inline.
 */
#include "bus_thread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::dbus::detail {
namespace {

struct BusThread {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);

    BusThread() {
        std::thread([this] {
            // As the thread's default context, it receives the callbacks of GDBus operations
            // started on this thread.
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
        }).detach();
    }
};

BusThread& busThread() {
    // Never destroyed: it serves until the process ends.
    static auto* instance = new BusThread;
    return *instance;
}

struct Work {
    const std::function<void()>* work;
    std::mutex lock;
    std::condition_variable doneChanged;
    bool done = false;
};

gboolean runWork(gpointer data) {
    auto* pending = static_cast<Work*>(data);
    (*pending->work)();
    const std::lock_guard hold(pending->lock);
    pending->done = true;
    pending->doneChanged.notify_one();
    return G_SOURCE_REMOVE;
}

}  // namespace

GMainContext* busContext() { return busThread().context; }

void runOnBusThread(const std::function<void()>& work) {
    GMainContext* context = busContext();
    // Queuing here and then waiting would block the very thread that must run the work.
    if (g_main_context_is_owner(context)) {
        work();
        return;
    }
    // The record lives on the caller's stack, which lasts because the caller waits below until
    // `done` is set.
    Work pending{&work, {}, {}, false};
    g_main_context_invoke(context, runWork, &pending);
    std::unique_lock hold(pending.lock);
    pending.doneChanged.wait(hold, [&] { return pending.done; });
}

}  // namespace platform::dbus::detail
