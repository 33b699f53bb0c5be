#pragma once
// A menu item's key equivalent as dbusmenu's "shortcut" property takes it:
// one combination, the modifiers ("Control", "Shift") then the key's name.
// The key equivalent's own modifier is the platform's command key, Control
// here; an upper-case letter adds Shift, as it does on the platform.
#include <string>
#include <vector>

#include "platform/string.h"

namespace platform::detail {

// Empty for no key equivalent, or one that no key names (more than one
// character, a control character, one outside ASCII).
std::vector<std::string> shortcutKeys(const String& keyEquivalent);

}  // namespace platform::detail
