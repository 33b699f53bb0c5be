#pragma once
// Small files that someone else writes (the server's "drive" and "port"
// files): used only when they are regular files, and never waited on. A FIFO,
// a device or a folder in their place counts as no file.
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Whether a regular file is at the path, symbolic links followed.
bool regularFileExists(const std::string& path) noexcept;

// The whole content of the regular file at the path; none when there is no
// regular file there, it cannot be read, or it holds more than limit bytes.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t limit);

}  // namespace platform
