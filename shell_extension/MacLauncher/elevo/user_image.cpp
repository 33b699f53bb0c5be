#include "user_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>

UserImage::UserImage(const char* path) {
    if (!path) return;
    const std::string_view text(path);
    const auto slash = text.rfind('/');
    const std::string folder = slash == std::string_view::npos ? "."
                               : slash == 0                    ? "/"
                                                               : std::string(text.substr(0, slash));
    name_ = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (name_.empty()) return;

    folder_ = platform::UniqueFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder_.get() < 0) return;
    // Non-blocking, so that opening a FIFO returns at once instead of waiting
    // for a writer; it is refused below.
    platform::UniqueFd file(openat(folder_.get(), name_.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    file_ = std::move(file);
    opened_ = true;
    device_ = status.st_dev;
    inode_ = status.st_ino;
}

void UserImage::remove() const {
    if (!opened_) return;
    struct stat status {};
    if (fstatat(folder_.get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (status.st_dev != device_ || status.st_ino != inode_) return;
    unlinkat(folder_.get(), name_.c_str(), 0);
}
