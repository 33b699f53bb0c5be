#pragma once
// The one lock of the menu and status-bar model: held for each single
// operation, never while an action runs.
#include <mutex>

namespace platform::detail {

std::mutex& uiLock();

}  // namespace platform::detail
