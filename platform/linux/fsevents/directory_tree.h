#pragma once
// The paths of directories, keyed by their file handles. Each directory is
// kept as (parent handle, name), so that renaming one directory moves all that
// lie below it, and a directory that is already gone from the disk still
// resolves for the events that were queued before it went. Paths are those
// within a file system: the roots are file systems' roots, "/".
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::fsevents::backend {

// The path of the entry `name` of a directory; "." names the directory itself.
std::string childPath(const std::string& directory, const std::string& name);

class DirectoryTree {
  public:
    void addRoot(const std::string& key, std::string path);
    void add(const std::string& key, const std::string& parentKey, std::string name);
    // Follows a rename; a directory the tree does not know stays unknown.
    void move(const std::string& key, const std::string& newParentKey, std::string newName);
    bool contains(const std::string& key) const { return nodes_.count(key) != 0; }
    // True when the tree knows the directory under another parent or name:
    // it was looked up on the disk after a rename that is still to come.
    bool knownElsewhere(const std::string& key, const std::string& parentKey,
                        const std::string& name) const;

    // The absolute path, or nothing when some directory on the way up is
    // unknown.
    std::optional<std::string> path(const std::string& key) const;

    // Forgets every directory of the file system whose keys begin with `keyPrefix`.
    void forgetFileSystem(const std::string& keyPrefix);

    // A deleted directory stays until removeScheduled(): events queued before
    // its deletion may still name it.
    void scheduleRemoval(const std::string& key) { scheduled_.push_back(key); }
    void removeScheduled();

    void clear();
    std::size_t size() const { return nodes_.size(); }

  private:
    struct Node {
        std::string parentKey;  // empty for a root
        std::string name;       // a root's absolute path
    };
    void forgetPaths() const {
        if (!paths_.empty()) paths_.clear();
    }

    std::unordered_map<std::string, Node> nodes_;
    std::vector<std::string> scheduled_;
    // Paths already walked, until the tree changes shape: most events land in
    // a few directories, so this saves a walk up to the root for each.
    mutable std::unordered_map<std::string, std::string> paths_;
};

}  // namespace platform::fsevents::backend
