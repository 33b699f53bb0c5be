#pragma once
// The folders that one watch descriptor watches: each watch by its kernel
// number and by its folder's path, and the trees (roots) that asked for them.
// A folder moved inside the trees takes every folder below it along. It holds
// one entry per watched folder and nothing else.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::inotify {

// Whether `path` is `folder` or lies below it.
bool isAtOrBelow(const std::string& path, const std::string& folder);
// The parent of an absolute path; "/" is its own parent.
std::string parentOf(const std::string& path);
std::string childPath(const std::string& folder, const std::string& name);

class WatchTree {
  public:
    // False when the watch already stands for another path: the same folder
    // reached a second time (through a bind mount), which is not followed.
    bool add(int watch, const std::string& path);
    std::optional<std::string> pathOf(int watch) const;
    bool watches(const std::string& path) const { return byPath_.count(path) != 0; }

    // A watched folder moved: it and every folder below it get the new path.
    void move(const std::string& from, const std::string& to);
    // Forgets the folder and everything below it; returns their watches.
    std::vector<int> removeAtOrBelow(const std::string& path);
    // The kernel dropped the watch (its folder was deleted or unmounted).
    void forget(int watch);

    void addRoot(const std::string& root) { roots_.insert(root); }
    bool isRoot(const std::string& path) const { return roots_.count(path) != 0; }
    // Forgets the root; returns the watches that no other root covers, which
    // the tree forgets too.
    std::vector<int> removeRoot(const std::string& root);
    // The deepest root at or above the path, if any.
    std::optional<std::string> rootOf(const std::string& path) const;
    const std::set<std::string>& roots() const { return roots_; }

    std::size_t size() const { return byWatch_.size(); }

  private:
    // Enters the watch at the path, taking the path from any other watch.
    void put(int watch, const std::string& path);
    // Takes out the folder and those below it for which `take` holds.
    std::vector<std::pair<std::string, int>> extract(
        const std::string& path, const std::function<bool(const std::string&)>& take);

    std::unordered_map<int, std::string> byWatch_;
    // Ordered, so that the folders below a path are one range after it.
    std::map<std::string, int> byPath_;
    std::set<std::string> roots_;
};

}  // namespace platform::inotify
