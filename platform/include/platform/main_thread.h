#pragma once
// The application's main thread, on which menus are shown and their actions
// run. The layer starts it the first time it is needed; its run loop runs
// until the process ends.
#include <functional>

namespace platform {

class MainThread {
  public:
    // Any thread: the work runs on the main thread at its run loop's next turn.
    static void post(std::function<void()> work);
    static bool isCurrent();
};

}  // namespace platform
