// The bridge's own watches: folders on file systems that the monitor cannot
// watch are watched here, with the platform's folder trees, and their changes
// go through the same mapping as the monitor's events, on the listener thread.
#include <future>
#include <thread>

#include "folder_watcher.h"
#include "own_watch_events.h"
#include "platform/boundary.h"
#include "platform/fsevents_coverage.h"
#include "platform/pool.h"
#include "platform/run_loop.h"

namespace dirsentry {
namespace {

// The rule for sub-mounts met inside a watched tree: one the monitor covers
// keeps the monitor's road only.
bool monitorCovers(const std::string& folder) {
    return platform::fsevents::monitorCanWatch(folder);
}

}  // namespace

void FolderWatcher::addFolder(const platform::String& path, FolderID id) {
    registry_.addFolder(path, id);
    watchFolder(path);
}

void FolderWatcher::removeFolderByID(FolderID id) {
    const platform::MaybeString unregistered = registry_.removeFolderByID(id);
    if (!unregistered) return;
    if (const auto trees = ownWatches()) trees->removeTree(platform::toUtf8(*unregistered));
}

std::shared_ptr<platform::FolderTrees> FolderWatcher::ownWatches() {
    const std::lock_guard lock(ownWatchesLock_);
    return ownWatches_;
}

void FolderWatcher::watchFolder(const platform::String& path) {
    const std::string folder = platform::toUtf8(path);
    // Event paths are absolute: a relative folder could never match one.
    if (!folder.starts_with('/') || monitorCovers(folder)) return;
    const auto trees = ownWatches();
    if (!trees) return;
    auto rescans = trees->addTree(folder);
    if (rescans.empty()) return;
    toListener_([this, rescans = std::move(rescans)] { deliver(rescans); });
}

void FolderWatcher::openOwnWatches() {
    {
        const std::lock_guard lock(ownWatchesLock_);
        if (ownWatches_) return;
    }
    std::shared_ptr<platform::FolderTrees> trees = platform::FolderTrees::open(monitorCovers);
    if (!trees) return;
    platform::RunLoop::current().addReader(trees->descriptor(),
                                           [this, trees] { deliver(trees->readChanges()); });
    {
        const std::lock_guard lock(ownWatchesLock_);
        ownWatches_ = trees;
    }
    // Folders registered before now, or while the watches were stopped.
    for (const platform::String& path : registry_.allFolderPaths()) watchFolder(path);
}

void FolderWatcher::startOwnWatches() {
    // Waits, so that what changes after the start is seen; on the listener
    // thread itself (a call-back that starts the bridge) there is nothing to wait for.
    if (std::this_thread::get_id() == listenerThread_) return openOwnWatches();
    std::promise<void> opened;
    auto done = opened.get_future();
    if (!toListener_([this, &opened] {
            platform::guarded("own watches", [this] { openOwnWatches(); });
            opened.set_value();
        })) {
        return;
    }
    done.wait();
}

void FolderWatcher::stopOwnWatches() {
    std::shared_ptr<platform::FolderTrees> trees;
    {
        const std::lock_guard lock(ownWatchesLock_);
        trees = std::move(ownWatches_);
    }
    if (!trees) return;
    // The last reference goes with the reader: the descriptor closes, and with
    // it every watch.
    toListener_([trees] { platform::RunLoop::current().removeReader(trees->descriptor()); });
}

void FolderWatcher::deliver(const std::vector<platform::FolderChange>& changes) {
    platform::Pool pool;
    platform::guarded("own watches", [&] {
        for (const auto& change : changes) mapping_.handleEvent(eventFor(change));
    });
}

}  // namespace dirsentry
