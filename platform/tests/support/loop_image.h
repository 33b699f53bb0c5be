#pragma once
// A small ext4 file system in an image file of its own, attached to a loop
// device and mounted where the test says; every mount and the loop device
// are undone when the object goes, whatever the test did. Needs root.
#include <string>
#include <vector>

namespace platform::fsevents::testing {

class LoopImage {
  public:
    // Makes the image under `directory`; available() tells whether it worked.
    explicit LoopImage(const std::string& directory);
    ~LoopImage();
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    bool available() const { return !device_.empty(); }
    // Mounts the file system at `point` (made if missing); a second mount
    // shares the file system with the first.
    bool mount(const std::string& point);
    bool unmount(const std::string& point);

  private:
    std::string image_;
    std::string device_;
    std::vector<std::string> mounted_;
};

// Runs a shell command line, quiet; true when it exits with status 0.
bool run(const std::string& command);
// A path quoted for the shell.
std::string quoted(const std::string& path);

}  // namespace platform::fsevents::testing
