#pragma once
// The disk as the watched mounts show it: handles are opened through the
// mount of their file system, paths are read back from /proc. No descriptor
// stays open on a mount, so that watching never keeps one from unmounting.
#include <sys/types.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsevents/directory_reach.h"
#include "fsevents/disk.h"
#include "platform/unique_fd.h"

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
    Reach reach(const Entry& entry) override;
    void forgetReach() override {
        if (!listable_.empty()) listable_.clear();
        directories_.forget();
    }

  private:
    // The directory, opened O_PATH through the mount of its file system.
    UniqueFd openDirectory(const FileId& directory);

    struct Mount {
        std::string point;
        dev_t device = 0;
    };
    std::map<std::string, Mount> mounts_;  // by fsid
    // Set when the real user is not root: directories are then checked as that user.
    const bool checksReach_;
    DirectoryReach directories_;
    std::unordered_map<std::string, bool> listable_;  // verdicts by entry's directory
};

// The fsid of the file system an open descriptor lies on, as the kernel
// reports it with file handles; empty on failure.
std::string fsidOf(int fd);

}  // namespace platform::fsevents::backend
