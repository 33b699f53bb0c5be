#pragma once
// Watching trees of folders, as the calling user, where the file-system event
// device cannot reach (FUSE, network and overlay file systems, another mount
// namespace). Changes made on this machine become ordered records; whatever
// cannot be followed (a lost queue, a folder that cannot be watched, an
// unmount) becomes a rescan of the folder concerned, never a silent gap.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FolderChange {
    enum class Kind { Created, Deleted, ContentModified, StatChanged, Renamed, Rescan };
    enum class FileKind { Regular, Directory, SymbolicLink, Other };

    Kind kind;
    FileKind fileKind;
    std::string path;        // absolute
    std::string secondPath;  // a rename's new path; empty otherwise

    bool operator==(const FolderChange&) const = default;
};

class FolderTrees {
  public:
    // Says whether a folder on another file system than its parent is watched
    // by other means; such a folder and everything below it are left out.
    using WatchedElsewhere = std::function<bool(const std::string& folder)>;

    // One kernel watch descriptor for all trees; none (and a log line that
    // names the limit) when the user may open no more.
    static std::unique_ptr<FolderTrees> open(WatchedElsewhere watchedElsewhere);
    virtual ~FolderTrees() = default;

    // Any thread. Watches the folder and every folder below it. Returns a
    // rescan for each folder that cannot be watched (the user's watch limit,
    // which the log names), for the caller to deliver with the other changes.
    virtual std::vector<FolderChange> addTree(const std::string& root) = 0;
    // Any thread. Stops watching what no other tree covers.
    virtual void removeTree(const std::string& root) = 0;

    // Readable while changes wait to be read.
    virtual int descriptor() const = 0;
    // The changes waiting, in the order they happened; a bounded amount per
    // call. A folder made inside a tree is watched, then listed: what was made
    // in it before its watch is reported as created.
    virtual std::vector<FolderChange> readChanges() = 0;
};

}  // namespace platform
