#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return fd_; }

  private:
    int fd_;
};

// An O_PATH descriptor opens nothing for I/O: no FIFO waits for a writer and
// no device acts on an open before the file's type is known.
bool isRegular(int fd) noexcept {
    struct stat status {};
    return fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool regularFileExists(const std::string& path) noexcept {
    const FileDescriptor located(open(path.c_str(), O_PATH | O_CLOEXEC));
    return isRegular(located.get());
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t limit) {
    const FileDescriptor located(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!isRegular(located.get())) return std::nullopt;
    // Reopened through the located descriptor, so that what is read is the
    // file whose type was checked, even if the path changed in between.
    const std::string reopen = "/proc/self/fd/" + std::to_string(located.get());
    const FileDescriptor file(open(reopen.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!isRegular(file.get())) return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return content;
        if (content.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace platform
