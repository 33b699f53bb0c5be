#pragma once
// A read-only file-system image mounted where only this process and its
// children see it: the counterpart of attaching a disk image.
#include <memory>
#include <string>

namespace platform {

class MountedImage {
  public:
    // Attaches the image open at `image` to a loop device, read-only and
    // through that descriptor (no path is looked up between the caller's
    // check of the bytes and their use), and mounts it read-only, nosuid and
    // nodev at `mountPoint` (made here, mode 0700) in a mount namespace of
    // this process's own, made on first use, from which nothing propagates.
    // Only an ISO 9660 or ext4 file system labelled `label`, or a squashfs one
    // (which has no label), is mounted. None when anything fails; then
    // nothing stays attached or mounted.
    static std::unique_ptr<MountedImage> mount(int image, const std::string& label,
                                               const std::string& mountPoint);

    // Unmounts (lazily: a file left open does not keep the mount in sight),
    // removes the mount point and releases the loop device; also when the
    // process ends through exit() while the image is mounted.
    ~MountedImage();
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    // Where the file system's top level is.
    const std::string& root() const { return mountPoint_; }

  private:
    MountedImage(std::string mountPoint, int loop);
    void release();
    static void releaseAtExit();

    std::string mountPoint_;
    int loop_;
    bool released_ = false;
};

}  // namespace platform
