#pragma once
// Turns notifications into records: resolves directory handles to paths
// through the directory tree (looking unknown ones up on the disk), splits
// merged changes, pairs the two renames of an exchange, and makes every loss
// a dropped-events record. One thread drives it, in the kernel's order.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fsevents/change_split.h"
#include "fsevents/directory_tree.h"
#include "fsevents/disk.h"
#include "fsevents/notification.h"
#include "fsevents/outbox.h"
#include "fsevents/parked_events.h"

namespace platform::fsevents::backend {

class Translator {
  public:
    using Time = ParkedEvents::Time;

    Translator(const ReportFlags& flags, Disk& disk, Outbox& outbox,
               const std::atomic<bool>& extendedInfo)
        : flags_(flags), disk_(disk), outbox_(outbox), extendedInfo_(extendedInfo) {}

    void handle(const Notification& notification);
    // The kernel, or the device itself, threw notifications away.
    void lost();
    // Every notification queued before `at` has been handled.
    void queueWasEmpty(Time at);

    // A file system is watched from now on, at `mountPoint`: what changed on
    // it before is unknown.
    void mounted(const std::string& mountPoint);
    // The file system `fsid` is no longer mounted.
    void unmounted(const std::string& fsid);

  private:
    struct PendingRename {
        Record record;
        std::optional<Record> rescan;
        Entry from, to;
        std::string objectKey;
        bool isDirectory = false;
        Reach fromReach = Reach::kVisible, toReach = Reach::kVisible;
    };

    unsigned contentChanges(const Notification& notification);
    void handleChange(const Notification& notification, unsigned changes);
    void handleRename(const Notification& notification);
    void handleHalfRename(const Notification& notification, const std::optional<UserPlace>& from,
                          const std::optional<UserPlace>& to);
    void changedOutside(const std::string& mountPoint);
    bool completesExchange(const Notification& notification) const;
    bool relatesToPendingRename(const Notification& notification) const;
    void emitPendingRename();
    void emitExchange(bool secondIsDirectory);
    // Of a record with two paths, `second` is the reach of the second.
    void push(const Record& record, Reach first, Reach second);
    void pushLoss(const std::string& path, std::uint32_t mode, std::int32_t pid, Reach reach);
    void pushFoldedLosses();
    void pushVisible(const Record& record);
    void pushAll(const std::vector<Record>& records, Reach reach);
    void park(const Entry& entry, std::vector<Record> records,
              const std::string& deletedDirectory);
    std::uint32_t modeOf(const std::string& path, bool isDirectory);
    // Where users see an entry; nothing while its directory is unknown.
    std::optional<UserPlace> placeOf(const Entry& entry);
    // A directory's path within its file system.
    std::optional<std::string> directoryPath(const FileId& directory);
    bool learn(const FileId& directory);

    const ReportFlags flags_;
    Disk& disk_;
    Outbox& outbox_;
    const std::atomic<bool>& extendedInfo_;
    DirectoryTree tree_;
    ParkedEvents parked_;
    // A rename held back until the next notification shows whether it was
    // the first half of an exchange.
    std::optional<PendingRename> pendingRename_;
    int heldOver_ = 0;
    // Objects created and deleted in one merged notification, until the
    // queue was empty.
    std::unordered_set<std::string> shortLived_;
    // Mount points rescanned for changes out of sight, until the queue was empty.
    std::unordered_set<std::string> rescannedOutside_;
    // Folders too deep to name below which a loss was reported, and the
    // losses there held back since, until the queue was empty.
    std::unordered_set<std::string> deepLossesReported_;
    struct FoldedLoss {
        Record record;
        Reach reach;
    };
    std::unordered_map<std::string, FoldedLoss> foldedLosses_;
    // Files written to since their last close: a close reports content
    // modified only for these.
    std::unordered_set<std::string> written_;
    // Set once too many files were open for writing at once to follow: every
    // close of a file opened for writing then counts as a write.
    bool assumeWritten_ = false;
};

}  // namespace platform::fsevents::backend
