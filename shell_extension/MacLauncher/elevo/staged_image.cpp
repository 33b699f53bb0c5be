#include "staged_image.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr const char* kCopyName = "update.dmg";

// The copy made last, while it is there.
StagedImage* gLatest = nullptr;

}  // namespace

std::unique_ptr<StagedImage> StagedImage::make(const std::string& parent) {
    std::string folder = parent + "/elevo-XXXXXX";
    // mkdtemp makes a folder of a new name with mode 0700, owned by root here.
    if (!mkdtemp(folder.data())) return nullptr;
    platform::UniqueFd folderFd(
        open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    platform::UniqueFd copy;
    if (folderFd.get() >= 0) {
        copy = platform::UniqueFd(openat(
            folderFd.get(), kCopyName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (copy.get() < 0) {
        rmdir(folder.c_str());
        return nullptr;
    }
    return std::unique_ptr<StagedImage>(
        new StagedImage(std::move(folder), std::move(folderFd), std::move(copy)));
}

StagedImage::StagedImage(std::string folder, platform::UniqueFd folderFd, platform::UniqueFd copy)
    : folder_(std::move(folder)),
      path_(folder_ + "/" + kCopyName),
      folderFd_(std::move(folderFd)),
      copy_(std::move(copy)) {
    // The tool ends with exit() when it cannot make a child process.
    static const int registered = atexit(removeAtExit);
    (void)registered;
    gLatest = this;
}

StagedImage::~StagedImage() {
    remove();
    if (gLatest == this) gLatest = nullptr;
}

void StagedImage::remove() {
    if (removed_) return;
    removed_ = true;
    unlinkat(folderFd_.get(), kCopyName, 0);
    rmdir(folder_.c_str());
}

void StagedImage::removeAtExit() {
    if (gLatest) gLatest->remove();
}

bool StagedImage::hasRoomFor(off_t size) const {
    struct statvfs room {};
    if (fstatvfs(copy_.get(), &room) != 0) return false;
    // f_bavail leaves out the blocks kept for root, which the tool runs as.
    return static_cast<unsigned long long>(size) <=
           static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
}

CopiedDigest StagedImage::fill(int source, off_t size) {
    return copyWithDigest(source, copy_.get(), size);
}
