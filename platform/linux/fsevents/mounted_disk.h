#pragma once
// The disk as the watched mounts show it: handles are opened through the
// mount of their file system, paths are read back from /proc.
#include <sys/types.h>

#include <map>
#include <string>

#include "fsevents/disk.h"
#include "fsevents/unique_fd.h"

namespace platform::fsevents::backend {

class MountedDisk : public Disk {
  public:
    // A watched mount: its root opened, its mount point and device number.
    void add(const std::string& fsid, UniqueFd root, std::string mountPoint, dev_t device);
    bool empty() const { return mounts_.empty(); }

    std::optional<std::string> directoryPath(const FileId& directory) override;
    std::optional<std::string> mountPoint(const std::string& fsid) override;
    std::optional<FileId> directoryId(const std::string& fsid, const std::string& path) override;
    std::optional<std::uint32_t> mode(const std::string& path) override;

  private:
    struct Mount {
        UniqueFd root;
        std::string point;
        dev_t device = 0;
    };
    std::map<std::string, Mount> mounts_;  // by fsid
};

}  // namespace platform::fsevents::backend
