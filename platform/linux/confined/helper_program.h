#pragma once
// The helper programs of the system live beside the library (or program)
// that runs them, wherever its folder is installed.
#include <string>

namespace platform::confined {

// The absolute path of the helper program of that name; empty when the
// folder of this code's object cannot be told.
std::string helperProgram(const std::string& name);

}  // namespace platform::confined
