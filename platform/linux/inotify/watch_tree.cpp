/*
 * Keeps two maps in step, watch number to path and path to watch, so that a watched folder has one
 * entry and a path one watch. Because byPath_ is ordered, a folder and everything below it form
 * one contiguous range, which extract walks to serve move, removeAtOrBelow and removeRoot. Roots
 * are a separate set that rootOf scans to find the longest one containing a path.
 */
#include "inotify/watch_tree.h"

namespace platform::inotify {
namespace {

// Keeps the watches of extracted entries in the same order and drops their paths.
std::vector<int> watchesOf(const std::vector<std::pair<std::string, int>>& entries) {
    std::vector<int> watches;
    watches.reserve(entries.size());
    for (const auto& entry : entries) watches.push_back(entry.second);
    return watches;
}

}  // namespace

// Matches only on a component boundary: with folder "/a/b", both "/a/b" and "/a/b/c" match, but
// "/a/bc" does not, because the character after the prefix is 'c' and not '/'. A folder that ends
// in '/', such as "/", needs no such check.
bool isAtOrBelow(const std::string& path, const std::string& folder) {
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || folder.ends_with('/') || path[folder.size()] == '/';
}

// Cuts at the last slash: "/a/b" gives "/a", while "/a" and a path with no slash both give "/".
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// Avoids a double slash when the folder is "/": "/" and "x" give "/x".
std::string childPath(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// A watch number that is already known keeps its path, and add succeeds only when the path is the
// same, so adding a folder again is harmless.
bool WatchTree::add(int watch, const std::string& path) {
    const auto known = byWatch_.find(watch);
    if (known != byWatch_.end()) return known->second == path;
    put(watch, path);
    return true;
}

void WatchTree::put(int watch, const std::string& path) {
    // A folder deleted, or replaced by a rename, before its old watch was
    // dropped: the old watch no longer stands for this path.
    if (const auto old = byPath_.find(path); old != byPath_.end() && old->second != watch) {
        byWatch_.erase(old->second);
    }
    // Callers reach this only with a watch that has no entry, because add checks first and move
    // extracts first, so overwriting byWatch_ leaves no stale path behind.
    byWatch_[watch] = path;
    byPath_[path] = watch;
}

std::optional<std::string> WatchTree::pathOf(int watch) const {
    const auto found = byWatch_.find(watch);
    if (found == byWatch_.end()) return std::nullopt;
    return found->second;
}

// Returns the removed (path, watch) pairs: the exact match first, then the folders below it in
// path order.
std::vector<std::pair<std::string, int>> WatchTree::extract(
    const std::string& path, const std::function<bool(const std::string&)>& take) {
    std::vector<std::pair<std::string, int>> taken;
    // Returns the iterator to continue from, which is the next entry when the entry is kept and
    // the one after the erased entry when it is taken, so the loop never touches an erased
    // iterator.
    const auto consider = [&](std::map<std::string, int>::iterator entry) {
        if (!take(entry->first)) return std::next(entry);
        taken.emplace_back(*entry);
        byWatch_.erase(entry->second);
        return byPath_.erase(entry);
    };
    if (const auto exact = byPath_.find(path); exact != byPath_.end()) consider(exact);
    // "/a/b-c" sorts between "/a/b" and "/a/b/", so the range starts at the prefix.
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    // For "/a/b" this visits "/a/b/c" and "/a/b/c/d" and stops at "/a/bc", which sorts after
    // "/a/b/" but does not start with it.
    for (auto it = byPath_.lower_bound(prefix); it != byPath_.end() && it->first.starts_with(prefix);) {
        it = consider(it);
    }
    return taken;
}

// Moving "/a/b" to "/x" turns "/a/b/c" into "/x/c". The whole subtree is extracted before any put,
// so re-entered paths are never visited by the range walk, even when the target lies below the
// source.
void WatchTree::move(const std::string& from, const std::string& to) {
    for (const auto& [path, watch] : extract(from, [](const std::string&) { return true; })) {
        put(watch, to + path.substr(from.size()));
    }
}

std::vector<int> WatchTree::removeAtOrBelow(const std::string& path) {
    return watchesOf(extract(path, [](const std::string&) { return true; }));
}

// The path is erased from byPath_ before the byWatch_ entry that holds the string.
void WatchTree::forget(int watch) {
    const auto found = byWatch_.find(watch);
    if (found == byWatch_.end()) return;
    byPath_.erase(found->second);
    byWatch_.erase(found);
}

// An unknown root returns nothing and touches no watch. The root is erased before extraction so
// that rootOf in the filter sees only the remaining roots, and a folder still under another root
// is kept.
std::vector<int> WatchTree::removeRoot(const std::string& root) {
    if (roots_.erase(root) == 0) return {};
    return watchesOf(extract(root, [this](const std::string& path) { return !rootOf(path); }));
}

// Every root that matches is a prefix of the same path, so the longest one is the deepest.
std::optional<std::string> WatchTree::rootOf(const std::string& path) const {
    std::optional<std::string> deepest;
    for (const auto& root : roots_) {
        if (isAtOrBelow(path, root) && (!deepest || root.size() > deepest->size())) deepest = root;
    }
    return deepest;
}

}  // namespace platform::inotify
