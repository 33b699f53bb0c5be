// Folder trees on inotify: one descriptor for all trees, one watch per folder.
#include "platform/folder_trees.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "inotify/event_kind.h"
#include "inotify/limits.h"
#include "inotify/watch_tree.h"
#include "platform/log.h"
#include "platform/log_limit.h"
#include "platform/unique_fd.h"

namespace platform::inotify {
namespace {

using Kind = FolderChange::Kind;
using FileKind = FolderChange::FileKind;

// One read holds about a thousand events: enough to drain a burst quickly,
// little enough that the changes go out in small batches.
constexpr std::size_t kReadBytes = 64 * 1024;
// Entries of new folders listed in one call; past this the tree is rescanned
// instead, so that a large tree made at once cannot make the list grow without end.
constexpr std::size_t kMaxListed = 50'000;
// Files written and not yet closed that are remembered; past this, every close
// after a write counts as a change, even of a file that was not written.
constexpr std::size_t kMaxWritten = 4096;
// The two halves of a rename are queued together; a read that ends between them
// waits this long for the second half before the first counts as a move out.
constexpr int kRenameWaitMs = 5;
// Further reads for a rename's second half before the first counts as a move out.
constexpr int kRenameReads = 4;

FileKind kindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISLNK(mode)) return FileKind::SymbolicLink;
    return FileKind::Other;
}

// What the event's path holds now; what the event said when it is gone or
// has been replaced by another kind of file.
FileKind kindAt(const std::string& path, bool isDirectory) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode) != isDirectory) {
        return isDirectory ? FileKind::Directory : FileKind::Regular;
    }
    return kindOfMode(status.st_mode);
}

FileKind kindOfEntry(int folder, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR: return FileKind::Directory;
        case DT_REG: return FileKind::Regular;
        case DT_LNK: return FileKind::SymbolicLink;
        case DT_UNKNOWN: break;
        default: return FileKind::Other;
    }
    struct stat status {};
    if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::Regular;
    return kindOfMode(status.st_mode);
}

class InotifyTrees final : public FolderTrees {
  public:
    InotifyTrees(UniqueFd fd, WatchedElsewhere watchedElsewhere)
        : fd_(std::move(fd)), watchedElsewhere_(std::move(watchedElsewhere)), buffer_(kReadBytes) {}

    std::vector<FolderChange> addTree(const std::string& root) override {
        const std::lock_guard lock(lock_);
        std::vector<FolderChange> changes;
        rescanned_.clear();
        tree_.addRoot(root);
        watchBelow(root, false, changes);
        return changes;
    }

    void removeTree(const std::string& root) override {
        const std::lock_guard lock(lock_);
        for (int watch : tree_.removeRoot(root)) ::inotify_rm_watch(fd_.get(), watch);
    }

    int descriptor() const override { return fd_.get(); }

    std::vector<FolderChange> readChanges() override {
        const std::lock_guard lock(lock_);
        std::vector<FolderChange> changes;
        listed_ = 0;
        rescanned_.clear();
        for (int reads = 0; reads <= kRenameReads; ++reads) {
            if (reads > 0) {
                pollfd readable{fd_.get(), POLLIN, 0};
                if (::poll(&readable, 1, kRenameWaitMs) <= 0) break;
            }
            const ssize_t length = ::read(fd_.get(), buffer_.data(), buffer_.size());
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto& event = *reinterpret_cast<const inotify_event*>(buffer_.data() + at);
                handle(event, changes);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
            if (!pendingMove_) break;
        }
        flushPendingMove(changes);
        return changes;
    }

  private:
    struct PendingMove {
        std::uint32_t cookie;
        std::string path;
        bool isDirectory;
    };

    static void add(std::vector<FolderChange>& changes, Kind kind, FileKind fileKind,
                    std::string path, std::string secondPath = {}) {
        changes.push_back(FolderChange{kind, fileKind, std::move(path), std::move(secondPath)});
    }

    // Once per folder and read: an unmount, say, reaches every watch of the file system.
    void rescan(const std::string& folder, std::vector<FolderChange>& changes) {
        if (rescanned_.insert(folder).second) add(changes, Kind::Rescan, FileKind::Directory, folder);
    }

    // Watches `top` and every folder below it, each before it is listed, so
    // that an entry made meanwhile is either listed or reported by the watch.
    // With `listing`, every entry found is reported as created.
    void watchBelow(const std::string& top, bool listing, std::vector<FolderChange>& changes) {
        struct Folder {
            std::string path;
            std::optional<dev_t> parentDevice;
        };
        std::vector<Folder> pending{{top, std::nullopt}};
        while (!pending.empty()) {
            Folder folder = std::move(pending.back());
            pending.pop_back();
            UniqueFd opened(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (opened.get() < 0) {
                // Gone, or not a folder (a link is not followed): nothing to watch.
                const int error = errno;
                if (error != ENOENT && error != ENOTDIR && error != ELOOP) {
                    cannotWatch(folder.path, std::strerror(error), changes);
                }
                continue;
            }
            struct stat status {};
            if (::fstat(opened.get(), &status) != 0) continue;
            if (folder.parentDevice && *folder.parentDevice != status.st_dev &&
                watchedElsewhere_(folder.path)) {
                continue;
            }
            const std::string link = "/proc/self/fd/" + std::to_string(opened.get());
            const int watch = ::inotify_add_watch(fd_.get(), link.c_str(), watchMask());
            if (watch < 0) {
                const int error = errno;
                if (error != ENOENT) cannotWatch(folder.path, watchRefusal(error), changes);
                continue;
            }
            if (!tree_.add(watch, folder.path)) continue;
            DIR* entries = ::fdopendir(opened.get());
            if (!entries) continue;
            const int listed = opened.release();
            while (const dirent* entry = ::readdir(entries)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                const FileKind kind = kindOfEntry(listed, *entry);
                const std::string path = childPath(folder.path, name);
                if (listing) {
                    if (listed_ < kMaxListed) {
                        add(changes, Kind::Created, kind, path);
                        ++listed_;
                    } else {
                        rescan(top, changes);
                    }
                }
                if (kind == FileKind::Directory) pending.push_back({path, status.st_dev});
            }
            ::closedir(entries);
        }
    }

    // A folder left unwatched (the user's watch limit, a path too long, no
    // permission) is never a silent gap: its tree is rescanned, once however
    // many of its folders fail.
    void cannotWatch(const std::string& folder, const std::string& reason,
                     std::vector<FolderChange>& changes) {
        logLimited("inotify watch refused",
                   "cannot watch " + folder + ": " + reason + "; its tree will be scanned again");
        rescan(tree_.rootOf(folder).value_or(folder), changes);
    }

    void unwatchAtOrBelow(const std::string& folder) {
        for (int watch : tree_.removeAtOrBelow(folder)) ::inotify_rm_watch(fd_.get(), watch);
    }

    // A root reports its own deletion, move and status, unless its parent
    // is watched too and so reports it already.
    bool reportsItself(const std::string& folder) const {
        return tree_.isRoot(folder) && !tree_.watches(parentOf(folder));
    }

    // A rename's first half without its second: moved out of the trees.
    void flushPendingMove(std::vector<FolderChange>& changes) {
        if (!pendingMove_) return;
        PendingMove moved = std::move(*pendingMove_);
        pendingMove_.reset();
        add(changes, Kind::Deleted, moved.isDirectory ? FileKind::Directory : FileKind::Regular,
            moved.path);
        if (moved.isDirectory) unwatchAtOrBelow(moved.path);
    }

    void handle(const inotify_event& event, std::vector<FolderChange>& changes) {
        const std::string name = event.len > 0 ? std::string(event.name) : std::string();
        const Happening happening = happeningOf(event.mask, !name.empty());
        if (happening == Happening::QueueOverflowed) {
            flushPendingMove(changes);
            logLimited("inotify overflow", overflowReason() + "; the watched folders will be scanned again");
            // Folders made while events were lost are watched now.
            for (const std::string& root : tree_.roots()) {
                rescan(root, changes);
                watchBelow(root, false, changes);
            }
            return;
        }
        if (happening == Happening::WatchDropped) {
            tree_.forget(event.wd);
            return;
        }
        const std::optional<std::string> folder = tree_.pathOf(event.wd);
        if (!folder) return;  // a watch already removed
        if (pendingMove_ && !(happening == Happening::MovedTo && event.cookie == pendingMove_->cookie)) {
            flushPendingMove(changes);
        }
        const bool isDirectory = (event.mask & IN_ISDIR) != 0;
        const std::string path = childPath(*folder, name);
        switch (happening) {
            case Happening::Unmounted:
                logLimited("inotify unmount", *folder + " was unmounted; it will be scanned again");
                rescan(tree_.rootOf(*folder).value_or(*folder), changes);
                return;
            case Happening::FolderDeleted:
                if (reportsItself(*folder)) add(changes, Kind::Deleted, FileKind::Directory, *folder);
                return;
            case Happening::FolderMoved:
                // Its new path is unknown: for the tree it is gone.
                if (reportsItself(*folder)) {
                    add(changes, Kind::Deleted, FileKind::Directory, *folder);
                    unwatchAtOrBelow(*folder);
                }
                return;
            case Happening::FolderAttributes:
                if (reportsItself(*folder)) add(changes, Kind::StatChanged, FileKind::Directory, *folder);
                return;
            case Happening::Created:
                add(changes, Kind::Created, kindAt(path, isDirectory), path);
                if (isDirectory) watchBelow(path, true, changes);
                return;
            case Happening::Deleted:
                written_.erase({event.wd, name});
                add(changes, Kind::Deleted, isDirectory ? FileKind::Directory : FileKind::Regular, path);
                // The kernel drops the watches of a deleted folder itself.
                if (isDirectory) tree_.removeAtOrBelow(path);
                return;
            case Happening::MovedFrom:
                pendingMove_ = PendingMove{event.cookie, path, isDirectory};
                return;
            case Happening::MovedTo:
                movedTo(event.cookie, path, isDirectory, changes);
                return;
            case Happening::Written:
                if (written_.size() < kMaxWritten) written_.insert({event.wd, name});
                return;
            case Happening::ClosedWritable:
                if (written_.erase({event.wd, name}) > 0 || written_.size() >= kMaxWritten) {
                    add(changes, Kind::ContentModified, kindAt(path, false), path);
                }
                return;
            case Happening::Attributes:
                add(changes, Kind::StatChanged, kindAt(path, isDirectory), path);
                return;
            default:
                return;
        }
    }

    void movedTo(std::uint32_t cookie, const std::string& path, bool isDirectory,
                 std::vector<FolderChange>& changes) {
        const FileKind kind = kindAt(path, isDirectory);
        if (!pendingMove_ || pendingMove_->cookie != cookie) {
            // Moved in from outside the trees: created. What it holds is
            // listed too: it may have changed before its watch was added.
            add(changes, Kind::Created, kind, path);
            if (isDirectory) watchBelow(path, true, changes);
            return;
        }
        const std::string from = std::move(pendingMove_->path);
        pendingMove_.reset();
        add(changes, Kind::Renamed, kind, from, path);
        if (!isDirectory) return;
        if (tree_.watches(from)) {
            tree_.move(from, path);
        } else {
            // Made and renamed before its creation was read: never watched yet.
            watchBelow(path, true, changes);
        }
    }

    std::mutex lock_;
    UniqueFd fd_;
    WatchedElsewhere watchedElsewhere_;
    std::vector<char> buffer_;
    WatchTree tree_;
    std::optional<PendingMove> pendingMove_;
    std::set<std::pair<int, std::string>> written_;
    std::set<std::string> rescanned_;
    std::size_t listed_ = 0;
};

}  // namespace
}  // namespace platform::inotify

namespace platform {

std::unique_ptr<FolderTrees> FolderTrees::open(WatchedElsewhere watchedElsewhere) {
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (fd.get() < 0) {
        log("cannot watch folders with inotify: " + inotify::instanceRefusal(errno));
        return nullptr;
    }
    return std::make_unique<inotify::InotifyTrees>(std::move(fd), std::move(watchedElsewhere));
}

}  // namespace platform
