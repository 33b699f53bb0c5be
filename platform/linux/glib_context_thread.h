#pragma once
// A GLib main context iterated by a thread of its own. GDBus objects, name
// watches and signal subscriptions made on that thread are served there, so
// no caller's thread ever needs a GLib loop.
#include <glib.h>

#include <functional>
#include <thread>

namespace platform::detail {

class GlibContextThread {
  public:
    GlibContextThread();
    // Stops the loop and joins the thread; work not yet run is dropped.
    ~GlibContextThread();
    GlibContextThread(const GlibContextThread&) = delete;
    GlibContextThread& operator=(const GlibContextThread&) = delete;

    // Any thread: the work runs on this thread at its loop's next turn, in
    // the order posted.
    void post(std::function<void()> work);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace platform::detail
