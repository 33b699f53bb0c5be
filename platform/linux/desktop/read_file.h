#pragma once
// A whole small text file (a system table, a settings file) at once.
#include <optional>
#include <string>

#include "platform/regular_file.h"

namespace platform::desktop {

// Mount tables of busy machines run to a few megabytes; settings files are tiny.
inline constexpr std::size_t kMaxTextFileBytes = 16u << 20;

inline std::optional<std::string> readFile(const std::string& path) {
    return readRegularFile(path, kMaxTextFileBytes);
}

}  // namespace platform::desktop
