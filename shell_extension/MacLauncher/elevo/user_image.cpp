/*
 * Accepts a user's image file through descriptors alone. The folder is opened by path and must be
 * owned by the user. The name is opened inside that folder without following links and must be a
 * regular file with one link, owned by the user. It is then reopened for reading through
 * /proc/self/fd and checked to be the same device and inode. The folder descriptor, name and
 * identity are kept so that remove() can act on the same file later.
 */
#include "user_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>

namespace {

// A link count of 1 refuses a file that is also hard-linked under another name.
bool isUsersFile(const struct stat& status, uid_t user) {
    return S_ISREG(status.st_mode) && status.st_uid == user && status.st_nlink == 1;
}

}  // namespace

// Splitting: "image.dmg" gives folder "." and that name, "/x" gives folder "/" and "x", and "a/b/"
// gives an empty name, which is refused.
UserImage::UserImage(const char* path, std::optional<uid_t> user) {
    if (!path || !user) return;
    const std::string_view text(path);
    const auto slash = text.rfind('/');
    const std::string folder = slash == std::string_view::npos ? "."
                               : slash == 0                    ? "/"
                                                               : std::string(text.substr(0, slash));
    name_ = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (name_.empty()) return;

    folder_ = platform::UniqueFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStatus {};
    if (folder_.get() < 0 || fstat(folder_.get(), &folderStatus) != 0 ||
        folderStatus.st_uid != *user) {
        return;
    }
    // O_PATH opens nothing for reading: a FIFO is not waited on, a device
    // not touched, before the checks below.
    const platform::UniqueFd found(
        openat(folder_.get(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (found.get() < 0 || fstat(found.get(), &status) != 0 || !isUsersFile(status, *user)) return;
    // The very file that was checked, opened for reading through its
    // descriptor.
    platform::UniqueFd file(
        open(("/proc/self/fd/" + std::to_string(found.get())).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat opened {};
    // The reopened descriptor is checked again, so a file that changed between the two opens is
    // refused.
    if (file.get() < 0 || fstat(file.get(), &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino || !isUsersFile(opened, *user)) {
        return;
    }
    // Only this point sets any state. Every earlier return leaves the image refused, with file()
    // at -1.
    file_ = std::move(file);
    accepted_ = true;
    size_ = opened.st_size;
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
}

void UserImage::remove() const {
    if (!accepted_) return;
    struct stat status {};
    // The name is looked up afresh in the opened folder, without following links. A name that now
    // points to another file, or is missing, is left untouched.
    if (fstatat(folder_.get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (status.st_dev != device_ || status.st_ino != inode_) return;
    unlinkat(folder_.get(), name_.c_str(), 0);
}
