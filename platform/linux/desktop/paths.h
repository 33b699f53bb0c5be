#pragma once
// Platform strings as file-system paths: UTF-8 bytes both ways.
#include <filesystem>

#include "platform/string.h"

namespace platform::desktop {

inline std::filesystem::path fsPath(const String& path) { return {toUtf8(path)}; }

inline String fromFsPath(const std::filesystem::path& path) {
    return fromUtf8Lenient(path.native());
}

}  // namespace platform::desktop
