#pragma once
// The one rule for paths that arrive as code units from outside.
#include <string_view>

namespace platform {

// Whether the code units can spell a file-system path: no NUL, at which the
// kernel would see the path end, and no unpaired surrogate, which would turn
// into another character and so name another file.
bool isPathText(std::u16string_view text) noexcept;

}  // namespace platform
