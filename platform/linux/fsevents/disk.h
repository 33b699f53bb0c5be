#pragma once
// What the event translation looks up on the disk; the tests give a fake.
#include <cstdint>
#include <optional>
#include <string>

#include "fsevents/mount_paths.h"
#include "fsevents/notification.h"

namespace platform::fsevents::backend {

// Whether the monitor's user may learn a name: whether that user could list
// the directory that holds it, or nothing known when that directory is gone.
enum class Reach { kVisible, kHidden, kUnknown };

class Disk {
  public:
    virtual ~Disk() = default;
    // The present path of a directory within its file system ("/" for its
    // root), or nothing when it is gone or its file system is not watched.
    virtual std::optional<std::string> directoryPath(const FileId& directory) = 0;
    // The handle of the directory at `path` within the file system `fsid`, or
    // nothing when there is none.
    virtual std::optional<FileId> directoryId(const std::string& fsid, const std::string& path) = 0;
    // Where users see the path `path` within the file system `fsid`; nothing
    // when that file system is not watched.
    virtual std::optional<UserPlace> userPlace(const std::string& fsid, const std::string& path) = 0;
    // Nothing is looked up for a while: what keeps file systems mounted goes.
    virtual void release() = 0;
    // The mode of what `path` names now, not following a symbolic link.
    virtual std::optional<std::uint32_t> mode(const std::string& path) = 0;
    // Whether the real user of this process could list the directory of
    // `entry` (for ".", the directory above it), decided on the directory's
    // handle; always visible when that user is root.
    virtual Reach reach(const Entry& entry) = 0;
    // Permissions or directories changed: verdicts given so far may be stale.
    virtual void forgetReach() = 0;
};

}  // namespace platform::fsevents::backend
