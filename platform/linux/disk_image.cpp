#include "platform/disk_image.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// Another process may take the free device between the question and the
// configuration; it is asked again this many times.
constexpr int kLoopAttempts = 8;

// The file-system type to mount the image as; none for anything else.
std::optional<std::string> imageType(int image, const std::string& label) {
    blkid_probe probe = blkid_new_probe();
    if (!probe) return std::nullopt;
    std::optional<std::string> type;
    const char* found = nullptr;
    const char* foundLabel = nullptr;
    if (blkid_probe_set_device(probe, image, 0, 0) == 0 &&
        blkid_probe_enable_superblocks(probe, 1) == 0 &&
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL) == 0 &&
        blkid_do_safeprobe(probe) == 0 &&
        blkid_probe_lookup_value(probe, "TYPE", &found, nullptr) == 0) {
        const std::string name(found);
        const bool labelled = blkid_probe_lookup_value(probe, "LABEL", &foundLabel, nullptr) == 0 &&
                              label == foundLabel;
        if (name == "squashfs" || ((name == "iso9660" || name == "ext4") && labelled)) type = name;
    }
    blkid_free_probe(probe);
    return type;
}

// The images mounted now.
std::vector<MountedImage*>& mountedImages() {
    static std::vector<MountedImage*> images;
    return images;
}

// Everything mounted from here on stays in this process's own namespace.
bool enterPrivateMountNamespace() {
    static const bool entered = unshare(CLONE_NEWNS) == 0 &&
                                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

// A loop device configured read-only over the image, released by the kernel
// once nothing holds it.
UniqueFd attachLoop(int image) {
    const UniqueFd control(open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (control.get() < 0) return {};
    for (int attempt = 0; attempt < kLoopAttempts; ++attempt) {
        const int number = ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (number < 0) return {};
        UniqueFd loop(open(("/dev/loop" + std::to_string(number)).c_str(), O_RDONLY | O_CLOEXEC));
        if (loop.get() < 0) continue;
        loop_config config{};
        config.fd = static_cast<__u32>(image);
        config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
        if (ioctl(loop.get(), LOOP_CONFIGURE, &config) == 0) return loop;
        if (errno != EBUSY) return {};
    }
    return {};
}

}  // namespace

std::unique_ptr<MountedImage> MountedImage::mount(int image, const std::string& label,
                                                  const std::string& mountPoint) {
    const auto type = imageType(image, label);
    if (!type || !enterPrivateMountNamespace()) return nullptr;
    UniqueFd loop = attachLoop(image);
    if (loop.get() < 0) return nullptr;
    // An ext4 journal is never replayed: the device is read-only.
    const char* options = *type == "ext4" ? "noload" : nullptr;
    if (mkdir(mountPoint.c_str(), 0700) == 0) {
        // The device that was configured, named through its descriptor.
        const std::string device = "/proc/self/fd/" + std::to_string(loop.get());
        if (::mount(device.c_str(), mountPoint.c_str(), type->c_str(),
                    MS_RDONLY | MS_NOSUID | MS_NODEV, options) == 0) {
            return std::unique_ptr<MountedImage>(new MountedImage(mountPoint, loop.release()));
        }
        rmdir(mountPoint.c_str());
    }
    ioctl(loop.get(), LOOP_CLR_FD);
    return nullptr;
}

MountedImage::MountedImage(std::string mountPoint, int loop)
    : mountPoint_(std::move(mountPoint)), loop_(loop) {
    // The list is made before the handler is registered, so that it is
    // destroyed after the handler has run.
    auto& images = mountedImages();
    static const int registered = atexit(releaseAtExit);
    (void)registered;
    images.push_back(this);
}

MountedImage::~MountedImage() {
    release();
    auto& images = mountedImages();
    images.erase(std::remove(images.begin(), images.end(), this), images.end());
}

void MountedImage::release() {
    if (released_) return;
    released_ = true;
    umount2(mountPoint_.c_str(), MNT_DETACH);
    rmdir(mountPoint_.c_str());
    ioctl(loop_, LOOP_CLR_FD);
    close(loop_);
}

void MountedImage::releaseAtExit() {
    for (MountedImage* image : mountedImages()) image->release();
}

}  // namespace platform
