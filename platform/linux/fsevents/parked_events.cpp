/*
 * Holds records whose directory path could not be looked up, keyed by directory key, until that
 * directory's deletion is reported with a path. park either stores an event or, when deleted_
 * already has the directory's path, names it at once. deleted and release record a deletion and
 * drain what was parked there, recursing through name into directories the parked events deleted.
 * settle forgets the deletions and drops events parked before the queue went empty; count_ counts
 * parked events, not records.
 */
#include "fsevents/parked_events.h"

#include <iterator>

#include "fsevents/directory_tree.h"

namespace platform::fsevents::backend {

std::vector<Record> ParkedEvents::park(const std::string& directoryKey, const std::string& name,
                                       std::vector<Record> records,
                                       const std::string& deletedDirectoryKey, Time at) {
    Parked event{name, std::move(records), deletedDirectoryKey, at};
    std::vector<Record> out;
    // The deletion may come first: the kernel merges a directory's events,
    // which can move its deletion ahead of the events inside it.
    if (const auto known = deleted_.find(directoryKey); known != deleted_.end()) {
        const std::string path = known->second;
        this->name(event, path, out);
        return out;
    }
    parked_[directoryKey].push_back(std::move(event));
    ++count_;
    return out;
}

std::vector<Record> ParkedEvents::deleted(const std::string& directoryKey,
                                          const std::string& path) {
    std::vector<Record> out;
    release(directoryKey, path, out);
    return out;
}

void ParkedEvents::release(const std::string& directoryKey, const std::string& path,
                           std::vector<Record>& out) {
    // A deletion already reported since the last settle is ignored, which also keeps the recursion
    // through name from visiting one directory twice.
    if (!deleted_.emplace(directoryKey, path).second) return;
    const auto found = parked_.find(directoryKey);
    if (found == parked_.end()) return;
    // The entry is taken out of the map before naming, so the nested release calls that name makes
    // see a map without it.
    std::vector<Parked> events = std::move(found->second);
    parked_.erase(found);
    count_ -= events.size();
    for (Parked& event : events) name(event, path, out);
}

void ParkedEvents::name(Parked& parked, const std::string& directoryPath,
                        std::vector<Record>& out) {
    const std::string path = childPath(directoryPath, parked.name);
    // What happened inside a deleted directory came before its deletion.
    if (!parked.deletedDirectoryKey.empty()) release(parked.deletedDirectoryKey, path, out);
    for (Record& record : parked.records) {
        record.path = path;
        out.push_back(std::move(record));
    }
}

bool ParkedEvents::settle(Time queueEmptyAt) {
    bool lost = false;
    for (auto entry = parked_.begin(); entry != parked_.end();) {
        auto& events = entry->second;
        const auto before = events.size();
        // Events stamped before queueEmptyAt can no longer be named and are dropped as a loss;
        // later ones wait.
        std::erase_if(events, [&](const Parked& event) { return event.at < queueEmptyAt; });
        lost = lost || events.size() != before;
        count_ -= before - events.size();
        entry = events.empty() ? parked_.erase(entry) : std::next(entry);
    }
    // After this, a deletion of a gone directory is no longer matched in park, so its events are
    // parked instead.
    if (!deleted_.empty()) deleted_.clear();
    return lost;
}

void ParkedEvents::clear() {
    parked_.clear();
    deleted_.clear();
    count_ = 0;
}

}  // namespace platform::fsevents::backend
