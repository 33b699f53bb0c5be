#pragma once
// Real mounts for the tests, undone whatever the test did: a small file
// system in an image file of its own, attached to a loop device, and any
// other mount a test makes (tmpfs, overlays, bind mounts). Needs root.
#include <string>
#include <vector>

namespace platform::fsevents::testing {

// Mounts made by `mount`, each undone (latest first, lazily, so that nothing
// left open keeps one alive) when the object goes.
class ScratchMounts {
  public:
    ScratchMounts() = default;
    ~ScratchMounts() { undoAll(); }
    ScratchMounts(const ScratchMounts&) = delete;
    ScratchMounts& operator=(const ScratchMounts&) = delete;

    // Runs "mount <arguments> <point>", making `point` if missing.
    bool mount(const std::string& arguments, const std::string& point);
    bool unmount(const std::string& point);
    void undoAll();

  private:
    std::vector<std::string> mounted_;
};

class LoopImage {
  public:
    // Makes an image of the file system `type` (ext4, xfs or btrfs) under
    // `directory`; available() tells whether it worked.
    explicit LoopImage(const std::string& directory, const std::string& type = "ext4");
    ~LoopImage();
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    bool available() const { return !device_.empty(); }
    const std::string& device() const { return device_; }
    // Mounts the file system at `point` (made if missing), with mount options
    // when given; a second mount shares the file system with the first.
    bool mount(const std::string& point, const std::string& options = "");
    bool unmount(const std::string& point) { return mounts_.unmount(point); }

  private:
    std::string type_;
    std::string image_;
    std::string device_;
    ScratchMounts mounts_;  // undone before the loop device goes
};

// Runs a shell command line, quiet; true when it exits with status 0.
bool run(const std::string& command);
// A path quoted for the shell.
std::string quoted(const std::string& path);

}  // namespace platform::fsevents::testing
