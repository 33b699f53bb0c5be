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

// The longest path a record names: a longer one cannot be given to any
// system call either. What lies deeper is reported at its nearest folder whose
// path fits.
inline constexpr std::size_t kMaxPathBytes = 4095;

// The path of the entry `name` of a directory; "." names the directory itself.
std::string childPath(const std::string& directory, const std::string& name);

// The path of the deepest folder at or above `path` whose path fits in
// kMaxPathBytes: `path` itself when it fits.
std::string nearestFittingFolder(const std::string& path);

// A path that stands for one too long to report, kept too long: filler is
// added when it fits, as it may once a shorter mount point replaces the
// folder its file system mounts.
std::string tooLong(std::string path);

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
    // unknown. A path longer than kMaxPathBytes is cut just past that length,
    // mid-name: too long to be reported, it still tells its nearest folder
    // that fits.
    std::optional<std::string> path(const std::string& key) const;

    // Forgets every directory of the file system whose keys begin with `keyPrefix`.
    void forgetFileSystem(const std::string& keyPrefix);

    // A deleted directory stays until removeScheduled(): events queued before
    // its deletion may still name it.
    void scheduleRemoval(const std::string& key) { scheduled_.push_back(key); }
    void removeScheduled();

    void clear();
    std::size_t size() const { return nodes_.size(); }
    // About the memory the directories take, whatever their names' length.
    std::size_t bytes() const { return bytes_; }

  private:
    struct Node {
        std::string parentKey;  // empty for a root
        std::string name;       // a root's absolute path
    };
    using Nodes = std::unordered_map<std::string, Node>;
    void forgetPaths() const {
        if (!paths_.empty()) paths_.clear();
        pathBytes_ = 0;
    }
    void put(const std::string& key, Node node);
    Nodes::iterator erase(Nodes::iterator node);

    Nodes nodes_;
    std::size_t bytes_ = 0;
    std::vector<std::string> scheduled_;
    // Paths already walked, until the tree changes shape: most events land in
    // a few directories, so this saves a walk up to the root for each.
    mutable std::unordered_map<std::string, std::string> paths_;
    mutable std::size_t pathBytes_ = 0;
};

}  // namespace platform::fsevents::backend
