#pragma once
// Files that come from outside (images, icons, settings, the server's small
// files) are read only when they are regular files of a bounded size, and
// opening one never blocks: a FIFO, a device or a folder is refused at once.
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

enum class Links {
    follow,  // a symbolic link to a regular file is read
    refuse,  // the last component must not be a symbolic link
};

// Whether a regular file is at the path, symbolic links followed; nothing is
// opened for reading, so no FIFO or device is touched.
bool regularFileExists(const std::string& path) noexcept;

// A descriptor of the regular file at `path`, opened for reading without
// blocking and closed on exec; -1 with errno set otherwise (EINVAL for a path
// with a NUL in it or anything but a regular file).
int openRegularFile(const std::string& path, Links links = Links::follow);

// The whole content of the regular file at `path`; none when it is anything
// else, cannot be read, or holds more than `maxBytes`. Files whose size the
// kernel makes up as they are read (/proc, /sys) are read to their end.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes,
                                           Links links = Links::follow);

// The same for a descriptor of the caller's, read from its start.
std::optional<std::string> readRegularFile(int fd, std::size_t maxBytes);

}  // namespace platform
