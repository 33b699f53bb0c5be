#pragma once
// Which mounted file systems the device watches, read from the mount table:
// the local ones, disk-backed or in memory (tmpfs). Virtual file systems
// (proc, sysfs, cgroups...) and read-only image formats are of no interest;
// network and FUSE file systems, and overlays that cannot name their files,
// cannot be watched: changes made elsewhere, or below the overlay, would go
// unseen.
#include <string>
#include <string_view>
#include <vector>

struct libmnt_monitor;

namespace platform::fsevents::backend {

struct MountEntry {
    std::string device;      // "major:minor", the same for every mount of one file system
    std::string root;        // the file system's directory mounted here
    std::string mountPoint;  // absolute path
    std::string type;
    std::string source;
    int id = 0;                // the mount's own id, as statx(2) reports it
    std::string superOptions;  // the file system's options, shared by its mounts
};

enum class Coverage {
    kIgnored,      // nothing a user keeps changes there: proc, sysfs, images...
    kUnwatchable,  // changes there can escape the kernel's events
    kWatchable,    // if the kernel accepts a mark for it
};

// What the device can do for the file system of one mount.
Coverage coverageOf(const MountEntry& entry);

// The mounts listed in the text of a table in the kernel's mountinfo format;
// lines libmount cannot read are left out.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// This process's mount table, read by libmount.
std::vector<MountEntry> readMountTable();

// The mounts of each watchable file system, in table order.
std::vector<std::vector<MountEntry>> fileSystemsToWatch(const std::vector<MountEntry>& entries);

// Tells when the kernel's mount table changes: poll fd() for POLLIN, then
// call drain() before reading the table again.
class MountTableMonitor {
  public:
    MountTableMonitor();
    ~MountTableMonitor();
    MountTableMonitor(const MountTableMonitor&) = delete;
    MountTableMonitor& operator=(const MountTableMonitor&) = delete;

    int fd() const { return fd_; }  // -1 when libmount could not watch
    void drain();

  private:
    libmnt_monitor* monitor_ = nullptr;
    int fd_ = -1;
};

}  // namespace platform::fsevents::backend
