#pragma once
// Why the kernel refused, in words that name the limit and its current value,
// so that the log says which knob to turn.
#include <string>

namespace platform::inotify {

// inotify_add_watch failed with `error`.
std::string watchRefusal(int error);
// inotify_init1 failed with `error`.
std::string instanceRefusal(int error);
// The event queue overflowed.
std::string overflowReason();

}  // namespace platform::inotify
