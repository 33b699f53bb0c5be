#pragma once
// polkit's authority on the system bus, asked about this process.
#include <string>
#include <vector>

#include "polkit_exec_action.h"

namespace platform::detail {

// Whether this process is authorized for the action, letting polkit ask the
// person at the desktop; blocks until they answer. Refused, dismissed, no
// polkit or no system bus: false.
bool polkitAuthorizes(const std::string& action);

// The actions polkit knows; none when it cannot be asked.
std::vector<PolkitAction> polkitActions();

}  // namespace platform::detail
