#pragma once
// A whole small text file (a system table, a settings file) at once.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace platform::desktop {

inline std::optional<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace platform::desktop
