#pragma once
// The disk as the watched file systems show it: handles are opened through a
// mount of a whole file system, and their paths within it read back from
// /proc, then shown under the mounts users see. A descriptor stays open on a
// private mount only until release(), so that watching never keeps a file
// system mounted for long after its users' mounts are gone.
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsevents/directory_reach.h"
#include "fsevents/disk.h"
#include "fsevents/marked_mounts.h"
#include "fsevents/mount_paths.h"
#include "platform/unique_fd.h"

namespace platform::fsevents::backend {

class MountedDisk : public Disk {
  public:
    MountedDisk();

    // A watched file system, and how its files are opened: through a user's
    // mount of it (of its root, when there is one), else through a private
    // mount of the whole file system made like `entry`.
    struct FileSystem {
        std::string device;              // as the mount table names it
        std::vector<UserMount> mounts;   // those users see it through
        std::optional<UserMount> through;
        MountEntry entry;
    };

    void add(const std::string& fsid, FileSystem fileSystem);
    void remove(const std::string& fsid) { fileSystems_.erase(fsid); }
    std::vector<std::string> fileSystems() const;
    const FileSystem* find(const std::string& fsid) const;
    bool empty() const { return fileSystems_.empty(); }

    std::optional<std::string> directoryPath(const FileId& directory) override;
    std::optional<FileId> directoryId(const std::string& fsid, const std::string& path) override;
    std::optional<UserPlace> userPlace(const std::string& fsid, const std::string& path) override;
    void release() override;
    std::optional<std::uint32_t> mode(const std::string& path) override;
    Reach reach(const Entry& entry) override;
    void forgetReach() override {
        if (!listable_.empty()) listable_.clear();
        directories_.forget();
    }

  private:
    struct Watched {
        FileSystem fileSystem;
        UniqueFd privateMount;  // open until release()
    };
    // A descriptor of a mount of the file system, and that mount.
    struct Root {
        UniqueFd opened;  // a user's mount, opened for this look-up
        int fd = -1;
        UserMount mount;  // {"/", "/"} for a private mount: /proc shows it so
    };
    std::optional<Root> root(const std::string& fsid);
    // The directory, opened O_PATH through a mount of its whole file system.
    UniqueFd openDirectory(const FileId& directory, UserMount* through = nullptr);

    std::map<std::string, Watched> fileSystems_;  // by fsid
    // Set when the real user is not root: directories are then checked as that user.
    const bool checksReach_;
    DirectoryReach directories_;
    std::unordered_map<std::string, bool> listable_;  // verdicts by entry's directory
};

// The fsid of the file system an open descriptor lies on, as the kernel
// reports it with file handles; empty on failure.
std::string fsidOf(int fd);

}  // namespace platform::fsevents::backend
