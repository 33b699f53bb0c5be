#pragma once
// The disk as the watched mounts show it: handles are opened through the
// mount of their file system, paths are read back from /proc. No descriptor
// stays open on a mount, so that watching never keeps one from unmounting.
#include <sys/types.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsevents/disk.h"

namespace platform::fsevents::backend {

class MountedDisk : public Disk {
  public:
    MountedDisk();

    // A watched file system: its fsid, where it is mounted and its device.
    void add(const std::string& fsid, std::string mountPoint, dev_t device);
    void remove(const std::string& fsid) { mounts_.erase(fsid); }
    std::vector<std::string> fileSystems() const;
    bool empty() const { return mounts_.empty(); }

    std::optional<std::string> directoryPath(const FileId& directory) override;
    std::optional<std::string> mountPoint(const std::string& fsid) override;
    std::optional<FileId> directoryId(const std::string& fsid, const std::string& path) override;
    std::optional<std::uint32_t> mode(const std::string& path) override;
    Reach reach(const std::string& path) override;
    void forgetReach() override {
        if (!searchable_.empty()) searchable_.clear();
    }

  private:
    bool searchable(const std::string& directory);

    struct Mount {
        std::string point;
        dev_t device = 0;
    };
    std::map<std::string, Mount> mounts_;  // by fsid
    // Set when the real user is not root: paths are then checked as that user.
    const bool checksReach_;
    std::unordered_map<std::string, bool> searchable_;  // verdicts by directory
};

// The fsid of the file system an open descriptor lies on, as the kernel
// reports it with file handles; empty on failure.
std::string fsidOf(int fd);

}  // namespace platform::fsevents::backend
