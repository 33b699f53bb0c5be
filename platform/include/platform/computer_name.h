#pragma once
// The name the user gave this computer.
#include "platform/string.h"

namespace platform {

// No string when the computer has no name.
MaybeString computerName();

}  // namespace platform
