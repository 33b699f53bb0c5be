#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool regularFileExists(const std::string& path) noexcept {
    if (path.find('\0') != std::string::npos) return false;
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

int openRegularFile(const std::string& path, Links links) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

std::optional<std::string> readRegularFile(int fd, std::size_t maxBytes) {
    std::string content;
    char buffer[16384];
    for (off_t offset = 0;;) {
        const ssize_t count = pread(fd, buffer, sizeof buffer, offset);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) return content;
        if (static_cast<std::size_t>(count) > maxBytes - content.size()) return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes,
                                           Links links) {
    const int fd = openRegularFile(path, links);
    if (fd < 0) return std::nullopt;
    auto content = readRegularFile(fd, maxBytes);
    ::close(fd);
    return content;
}

}  // namespace platform
