#include "fsevents/translator.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

namespace platform::fsevents::backend {
namespace {

// Past this many, waiting costs more than the rescan a loss asks for.
constexpr std::size_t kMaxParked = 100000;
// Memory the tree may take before it starts afresh, whatever the names' length.
constexpr std::size_t kMaxKnownDirectoryBytes = std::size_t{24} << 20;
// Folders too deep to name whose losses are folded at once; past this, losses
// at further such folders are each reported.
constexpr std::size_t kMaxFoldedLossFolders = 1024;
// Notifications that may pass a rename held back to find its exchange half.
constexpr int kMaxHeldOver = 64;
// Files followed at once between a write and their close.
constexpr std::size_t kMaxWrittenFiles = 65536;

// What the device reports as an object's mode when it cannot look: the
// notification tells directories from the rest, and the rest are taken to be
// regular files.
std::uint32_t assumedMode(bool isDirectory) { return isDirectory ? S_IFDIR : S_IFREG; }

bool sameEntry(const Entry& a, const Entry& b) {
    return a.directory.key == b.directory.key && a.name == b.name;
}

}  // namespace

void Translator::handle(const Notification& notification) {
    if (pendingRename_) {
        if (completesExchange(notification)) {
            // The second half still moves its object in the tree.
            if (notification.isDirectory && notification.object) {
                tree_.move(notification.object->key, notification.to->directory.key,
                           notification.to->name);
            }
            emitExchange(notification.isDirectory);
            return;
        }
        // Another process's notification may come between the two halves;
        // one that has nothing to do with the rename can go first.
        if (relatesToPendingRename(notification) || ++heldOver_ > kMaxHeldOver) {
            emitPendingRename();
        }
    }
    const unsigned changes = contentChanges(notification);
    if (changes & kRenamed) {
        handleRename(notification);
    } else if (changes) {
        handleChange(notification, changes);
    }
}

// The notification's changes, with a close after writing counted as a write
// only when a write to the file came before it.
unsigned Translator::contentChanges(const Notification& notification) {
    unsigned changes = notification.changes;
    if (!(changes & (kModified | kWritten | kDeleted)) || !notification.object) {
        return changes & ~kModified;
    }
    const std::string& key = notification.object->key;
    const bool wroteBefore = written_.erase(key) != 0;
    if ((changes & kWritten) && !(changes & kModified) && !wroteBefore && !assumeWritten_) {
        changes &= ~kWritten;
    }
    // A write after the close that the kernel merged into this notification
    // is told at the next close.
    const bool openForWriting = (changes & kModified) && !(changes & kWritten);
    if (openForWriting && !(changes & kDeleted)) {
        if (written_.size() >= kMaxWrittenFiles) {
            written_.clear();
            assumeWritten_ = true;
        }
        written_.insert(key);
    }
    return changes & ~kModified;
}

void Translator::mounted(const std::string& mountPoint) {
    Record rescan;
    rescan.type = kStatChanged;
    rescan.path = mountPoint;
    rescan.mode = assumedMode(true);
    rescan.combined = true;
    // Mount points are no secret: every user reads them in /proc.
    push(rescan, Reach::kVisible, Reach::kVisible);
}

// Something changed where no user's mount shows it: a rescan of the mount
// point nearest to it, once until the queue is empty.
void Translator::changedOutside(const std::string& mountPoint) {
    if (rescannedOutside_.insert(mountPoint).second) mounted(mountPoint);
}

void Translator::unmounted(const std::string& fsid) { tree_.forgetFileSystem(fsid); }

void Translator::lost() {
    if (pendingRename_) emitPendingRename();
    outbox_.pushDropped();
    // The loss covers every loss held back.
    foldedLosses_.clear();
    deepLossesReported_.clear();
    // What the tree knew may be stale after missed renames and deletions.
    tree_.clear();
    parked_.clear();
    shortLived_.clear();
}

void Translator::queueWasEmpty(Time at) {
    if (pendingRename_) emitPendingRename();
    pushFoldedLosses();
    // No notification still to come can name a directory deleted so far, nor
    // any object whose deletion was merged with its creation.
    tree_.removeScheduled();
    // Clearing an empty table still sweeps its buckets: this runs often.
    if (!shortLived_.empty()) shortLived_.clear();
    if (!rescannedOutside_.empty()) rescannedOutside_.clear();
    disk_.forgetReach();
    disk_.release();
    // Every directory left still exists and can be looked up again.
    if (tree_.bytes() > kMaxKnownDirectoryBytes) tree_.clear();
    if (parked_.settle(at)) outbox_.pushDropped();
}

void Translator::handleChange(const Notification& notification, const unsigned changes) {
    if (!notification.entry) {
        // Only the object: a link-count change, caused by a link, unlink or
        // rename that is reported with its own names, or a file that has no
        // name left to report.
        if (changes & ~(kAttributesChanged | kWritten)) outbox_.pushDropped();
        return;
    }
    const Entry& entry = *notification.entry;
    const bool isDirectory = notification.isDirectory;
    // Who may search a directory can change with its attributes.
    if (isDirectory && (changes & kAttributesChanged)) disk_.forgetReach();
    const bool namesChild = isDirectory && notification.object && entry.name != ".";
    const std::string deletedDirectory =
        namesChild && (changes & kDeleted) ? notification.object->key : std::string();
    const std::optional<UserPlace> place = placeOf(entry);
    if (namesChild && (changes & kCreated)) {
        tree_.add(notification.object->key, entry.directory.key, entry.name);
    }
    if (!deletedDirectory.empty()) tree_.scheduleRemoval(deletedDirectory);
    const RecordTypes types = recordTypes(changes, isDirectory, flags_);
    Record record;
    record.pid = notification.pid;
    if (!place) {
        record.mode = assumedMode(isDirectory);
        std::vector<Record> records;
        for (const EventType type : types) {
            record.type = type;
            records.push_back(record);
        }
        park(entry, std::move(records), deletedDirectory);
        return;
    }
    if ((changes & kCreated) && (changes & kDeleted) && notification.object) {
        shortLived_.insert(notification.object->key);
    }
    if (!place->seen) {
        // What was parked inside is out of sight as well.
        if (!deletedDirectory.empty()) parked_.deleted(deletedDirectory, place->path);
        changedOutside(place->path);
        return;
    }
    record.path = place->path;
    // What was parked inside a deleted directory now has a path; only what
    // the user may see is parked.
    if (!deletedDirectory.empty()) {
        pushAll(parked_.deleted(deletedDirectory, record.path), Reach::kVisible);
    }
    if (types.count == 0) return;
    const Reach reach = disk_.reach(entry);
    // After a deletion the name may already hold another object.
    record.mode =
        (changes & kDeleted) ? assumedMode(isDirectory) : modeOf(record.path, isDirectory);
    for (const EventType type : types) {
        record.type = type;
        push(record, reach, reach);
    }
}

void Translator::handleRename(const Notification& notification) {
    if (!notification.from || !notification.to) {
        outbox_.pushDropped();
        return;
    }
    const Entry& from = *notification.from;
    const Entry& to = *notification.to;
    const bool isDirectory = notification.isDirectory;
    if (isDirectory) disk_.forgetReach();
    const std::optional<UserPlace> fromPlace = placeOf(from);
    const std::optional<UserPlace> toPlace = placeOf(to);
    // A directory looked up on the disk after this rename happened: records
    // since then may carry its new path for events at the old one.
    const bool learnedTooLate =
        isDirectory && notification.object &&
        tree_.knownElsewhere(notification.object->key, from.directory.key, from.name);
    // The kernel merged the object's creation and deletion into one
    // notification ahead of this rename: its deletion was reported too early.
    const bool deletedTooEarly = notification.object && shortLived_.count(notification.object->key);
    if (isDirectory && notification.object) {
        tree_.move(notification.object->key, to.directory.key, to.name);
    }
    if (!fromPlace || !toPlace || !fromPlace->seen || !toPlace->seen) {
        handleHalfRename(notification, fromPlace, toPlace);
        return;
    }
    PendingRename pending{Record(),
                          std::nullopt,
                          from,
                          to,
                          notification.object ? notification.object->key : std::string(),
                          isDirectory,
                          disk_.reach(from),
                          disk_.reach(to)};
    Record& record = pending.record;
    record.type = kRename;
    record.pid = notification.pid;
    record.path = fromPlace->path;
    record.secondPath = toPlace->path;
    record.hasSecond = true;
    record.mode = record.secondMode = modeOf(record.secondPath, isDirectory);
    if (learnedTooLate || deletedTooEarly) {
        Record rescan;
        rescan.type = kStatChanged;
        rescan.pid = notification.pid;
        rescan.path = record.secondPath;
        rescan.mode = record.mode;
        rescan.combined = true;
        pending.rescan = rescan;
    }
    pendingRename_ = std::move(pending);
}

// One side of a rename lies in a directory that is gone, or where no user
// sees it: each side is reported as a deletion or a creation, a gone side
// once its directory's deletion names it, an unseen side as a rescan.
void Translator::handleHalfRename(const Notification& notification,
                                  const std::optional<UserPlace>& from,
                                  const std::optional<UserPlace>& to) {
    const bool isDirectory = notification.isDirectory;
    auto records = [&](unsigned change, const std::string& path) {
        Record record;
        record.pid = notification.pid;
        record.path = path;
        record.mode = (change == kDeleted || path.empty()) ? assumedMode(isDirectory)
                                                           : modeOf(path, isDirectory);
        std::vector<Record> result;
        for (const EventType type : recordTypes(change, isDirectory, flags_)) {
            record.type = type;
            result.push_back(record);
        }
        return result;
    };
    if (from && !from->seen) {
        changedOutside(from->path);
    } else if (from) {
        pushAll(records(kDeleted, from->path), disk_.reach(*notification.from));
    } else {
        park(*notification.from, records(kDeleted, std::string()), std::string());
    }
    if (to && !to->seen) {
        changedOutside(to->path);
    } else if (to) {
        pushAll(records(kCreated, to->path), disk_.reach(*notification.to));
    } else {
        park(*notification.to, records(kCreated, std::string()),
             isDirectory && notification.object ? notification.object->key : std::string());
    }
}

bool Translator::relatesToPendingRename(const Notification& notification) const {
    const std::string* keys[] = {&pendingRename_->from.directory.key,
                                 &pendingRename_->to.directory.key, &pendingRename_->objectKey};
    auto related = [&](const std::string& key) {
        return std::any_of(std::begin(keys), std::end(keys),
                           [&](const std::string* known) { return *known == key; });
    };
    // Whatever happens below a renamed directory relates to its rename.
    return pendingRename_->isDirectory || (notification.changes & kRenamed) ||
           (notification.entry && related(notification.entry->directory.key)) ||
           (notification.object && related(notification.object->key));
}

// The kernel reports an exchange as two renames in a row, each entry going
// where the other was, each moving its own object.
bool Translator::completesExchange(const Notification& notification) const {
    return (notification.changes & kRenamed) && notification.from && notification.to &&
           notification.object && sameEntry(*notification.from, pendingRename_->to) &&
           sameEntry(*notification.to, pendingRename_->from) &&
           notification.object->key != pendingRename_->objectKey;
}

void Translator::emitPendingRename() {
    const PendingRename& pending = *pendingRename_;
    if (flags_[kRename]) push(pending.record, pending.fromReach, pending.toReach);
    if (pending.rescan) push(*pending.rescan, pending.toReach, pending.toReach);
    pendingRename_.reset();
    heldOver_ = 0;
}

void Translator::emitExchange(bool secondIsDirectory) {
    Record record = pendingRename_->record;
    record.type = kExchange;
    // Each path now holds the other object.
    record.mode = modeOf(record.path, secondIsDirectory);
    record.secondMode = modeOf(record.secondPath, pendingRename_->isDirectory);
    const PendingRename& pending = *pendingRename_;
    if (flags_[kExchange]) push(record, pending.fromReach, pending.toReach);
    if (pending.rescan) push(*pending.rescan, pending.toReach, pending.toReach);
    pendingRename_.reset();
    heldOver_ = 0;
}

void Translator::push(const Record& record, const Reach first, Reach second) {
    if (!record.hasSecond) second = first;
    if (record.path.size() > kMaxPathBytes ||
        (record.hasSecond && record.secondPath.size() > kMaxPathBytes)) {
        pushLoss(record.path, record.mode, record.pid, first);
        if (record.hasSecond) pushLoss(record.secondPath, record.secondMode, record.pid, second);
        return;
    }
    if (first == Reach::kVisible && second == Reach::kVisible) {
        pushVisible(record);
        return;
    }
    if (first == Reach::kUnknown || second == Reach::kUnknown) {
        outbox_.pushDropped();
        return;
    }
    if (!record.hasSecond || (first == Reach::kHidden && second == Reach::kHidden)) return;
    // Of a move across what the user may see, the side the user sees: the
    // object left or came; of an exchange, what the seen path holds changed.
    const bool firstSeen = first == Reach::kVisible;
    Record seen = record;
    seen.hasSecond = false;
    seen.path = firstSeen ? record.path : record.secondPath;
    seen.mode = firstSeen ? record.mode : record.secondMode;
    seen.secondPath.clear();
    if (record.type == kExchange) {
        seen.type = kStatChanged;
    } else {
        const bool isDirectory = S_ISDIR(seen.mode);
        seen.type = firstSeen ? kDelete : (isDirectory ? kCreateDir : kCreateFile);
    }
    if (flags_[seen.type]) pushVisible(seen);
}

// A path too long for a record: what happened there is a loss at its nearest
// folder that fits, never a path cut short.
void Translator::pushLoss(const std::string& path, std::uint32_t mode, std::int32_t pid,
                          Reach reach) {
    Record loss;
    loss.type = kStatChanged;
    loss.pid = pid;
    loss.path = nearestFittingFolder(path);
    loss.mode = loss.path.size() == path.size() ? mode : assumedMode(true);
    loss.combined = true;
    // Below a folder too deep to name, changes come in bursts: the first loss
    // there is reported at once, the rest fold into one more once the queue
    // was empty, which is after every change they stand for.
    if (loss.path.size() != path.size()) {
        if (deepLossesReported_.count(loss.path)) {
            const auto [folded, added] = foldedLosses_.try_emplace(loss.path, FoldedLoss{loss, reach});
            // Of losses a user may and may not see, the one seen stands for all.
            if (!added && (folded->second.reach == Reach::kHidden || reach == Reach::kVisible)) {
                folded->second.reach = reach;
            }
            return;
        }
        if (deepLossesReported_.size() < kMaxFoldedLossFolders) {
            deepLossesReported_.insert(loss.path);
        }
    }
    push(loss, reach, reach);
}

void Translator::pushFoldedLosses() {
    for (const auto& [folder, folded] : foldedLosses_) {
        push(folded.record, folded.reach, folded.reach);
    }
    if (!foldedLosses_.empty()) foldedLosses_.clear();
    if (!deepLossesReported_.empty()) deepLossesReported_.clear();
}

void Translator::pushVisible(const Record& record) {
    outbox_.push(record, extendedInfo_.load(std::memory_order_relaxed));
}

void Translator::pushAll(const std::vector<Record>& records, const Reach reach) {
    for (const Record& record : records) push(record, reach, reach);
}

void Translator::park(const Entry& entry, std::vector<Record> records,
                      const std::string& deletedDirectory) {
    // A directory whose path is gone is mostly gone itself: when the user's
    // reach to it cannot be decided, the records are a loss.
    const Reach reach = disk_.reach(entry);
    if (reach != Reach::kVisible) {
        if (reach == Reach::kUnknown && !records.empty()) outbox_.pushDropped();
        return;
    }
    if (parked_.size() >= kMaxParked) {
        parked_.clear();
        outbox_.pushDropped();
    }
    // Stamped after the failed look-up: the directory's deletion was queued
    // before this moment.
    pushAll(parked_.park(entry.directory.key, entry.name, std::move(records), deletedDirectory,
                         std::chrono::steady_clock::now()),
            Reach::kVisible);
}

std::uint32_t Translator::modeOf(const std::string& path, bool isDirectory) {
    const std::optional<std::uint32_t> mode = disk_.mode(path);
    if (!mode || S_ISDIR(*mode) != isDirectory) return assumedMode(isDirectory);
    return *mode;
}

std::optional<UserPlace> Translator::placeOf(const Entry& entry) {
    const std::optional<std::string> directory = directoryPath(entry.directory);
    if (!directory) return std::nullopt;
    const std::string path = childPath(*directory, entry.name);
    std::optional<UserPlace> place = disk_.userPlace(entry.directory.fsid, path);
    if (place && place->seen && path.size() > kMaxPathBytes) place->path = tooLong(place->path);
    return place;
}

std::optional<std::string> Translator::directoryPath(const FileId& directory) {
    if (std::optional<std::string> known = tree_.path(directory.key)) return known;
    if (!learn(directory)) return std::nullopt;
    return tree_.path(directory.key);
}

// Looks a directory the tree does not know up on the disk, and enters it with
// its ancestors up to its file system's root, so that a later rename of any
// of them is followed.
bool Translator::learn(const FileId& directory) {
    std::optional<std::string> path = disk_.directoryPath(directory);
    if (!path) return false;
    std::string key = directory.key;
    while (*path != "/") {
        const std::size_t slash = path->rfind('/');
        const std::string parentPath = slash == 0 ? "/" : path->substr(0, slash);
        const std::optional<FileId> parent = disk_.directoryId(directory.fsid, parentPath);
        if (!parent) break;
        tree_.add(key, parent->key, path->substr(slash + 1));
        if (tree_.contains(parent->key)) return true;
        key = parent->key;
        *path = parentPath;
    }
    tree_.addRoot(key, *path);
    return true;
}

}  // namespace platform::fsevents::backend
