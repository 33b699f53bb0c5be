/*
 * Converts between the paths a user sees under mount points and paths within a file system that
 * may be mounted in several places, or only in part. relativeToRoot is the shared test of whether
 * one absolute path lies at or below another. fileSystemPath uses it to strip a mount point and
 * put the mount's root in its place, and userPlace uses it the other way round to choose which
 * mount shows a path.
 */
#include "fsevents/mount_paths.h"

#include <string_view>

namespace platform::fsevents::backend {
namespace {

// How many leading folders two absolute paths share.
std::size_t sharedFolders(std::string_view a, std::string_view b) {
    // Runs of slashes are skipped and whole names are compared, so "/a//b/c" and "/a/b/d" share 2
    // folders while "/a/bc" and "/a/b" share 1.
    std::size_t shared = 0;
    for (;;) {
        while (!a.empty() && a.front() == '/') a.remove_prefix(1);
        while (!b.empty() && b.front() == '/') b.remove_prefix(1);
        if (a.empty() || b.empty()) return shared;
        const std::string_view partA = a.substr(0, a.find('/'));
        if (partA != b.substr(0, b.find('/'))) return shared;
        ++shared;
        a.remove_prefix(partA.size());
        b.remove_prefix(partA.size());
    }
}

std::string below(const std::string& directory, const std::string& relative) {
    if (relative.empty()) return directory;
    return directory == "/" ? "/" + relative : directory + "/" + relative;
}

// True when `a` is to be preferred to `b`, whose roots rank the same.
bool shorterPoint(const UserMount& a, const UserMount& b) { return a.point.size() < b.point.size(); }

}  // namespace

std::optional<std::string> relativeToRoot(const std::string& root, const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (root == "/") return path.substr(1);
    if (path == root) return std::string();
    // The prefix must end at a slash, so root "/home" does not hold "/homes/x".
    if (path.compare(0, root.size(), root) != 0 || path[root.size()] != '/') return std::nullopt;
    return path.substr(root.size() + 1);
}

std::optional<std::string> fileSystemPath(const UserMount& mount, const std::string& shown) {
    const std::optional<std::string> relative = relativeToRoot(mount.point, shown);
    if (!relative) return std::nullopt;
    return below(mount.root, *relative);
}

std::optional<UserPlace> userPlace(const std::vector<UserMount>& mounts, const std::string& path) {
    const UserMount* best = nullptr;
    for (const UserMount& mount : mounts) {
        if (!relativeToRoot(mount.root, path)) continue;
        if (!best || mount.root.size() > best->root.size() ||
            (mount.root.size() == best->root.size() && shorterPoint(mount, *best))) {
            best = &mount;
        }
    }
    // With roots "/" at /mnt and "/data" at /srv, "/data/x" is held more closely by "/data" and
    // shown as "/srv/x".
    if (best) return UserPlace{below(best->point, *relativeToRoot(best->root, path)), true};
    std::size_t bestShared = 0;
    for (const UserMount& mount : mounts) {
        const std::size_t shared = sharedFolders(mount.root, path);
        if (!best || shared > bestShared || (shared == bestShared && shorterPoint(mount, *best))) {
            best = &mount;
            bestShared = shared;
        }
    }
    if (!best) return std::nullopt;
    return UserPlace{best->point, false};
}

}  // namespace platform::fsevents::backend
