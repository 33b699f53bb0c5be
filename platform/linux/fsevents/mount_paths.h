#pragma once
// Which of a file system's mounts a user reaches one of its paths through.
#include <optional>
#include <string>
#include <vector>

namespace platform::fsevents::backend {

// One mount of a file system: its directory mounted (a path within the file
// system) and where.
struct UserMount {
    std::string root;
    std::string point;
};

// A file-system path as a user sees it.
struct UserPlace {
    std::string path;  // the user's path, or the nearest mount point when not seen
    bool seen = false;  // false when no mount's root holds the path
};

// `path` relative to `root` ("" for the root itself), when `root` is `path`
// or one of its folders; both absolute.
std::optional<std::string> relativeToRoot(const std::string& root, const std::string& path);

// The path within the file system of what the kernel shows at `shown` (an
// absolute path) when it is opened through `mount`; nothing when `shown` is
// not at or below the mount point.
std::optional<std::string> fileSystemPath(const UserMount& mount, const std::string& shown);

// `path` (within the file system, absolute) through the mount whose root holds
// it most closely, then the one with the shortest mount point; when no root
// holds it, the mount point of the mount whose root shares the most leading
// folders with it (then the shortest). Nothing when there is no mount.
std::optional<UserPlace> userPlace(const std::vector<UserMount>& mounts, const std::string& path);

}  // namespace platform::fsevents::backend
