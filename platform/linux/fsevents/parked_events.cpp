#include "fsevents/parked_events.h"

#include <algorithm>

namespace platform::fsevents::backend {

void ParkedEvents::park(const std::string& directoryKey, const std::string& deletedDirectoryKey,
                        Time at) {
    // The deletion may come first: the kernel merges a directory's events,
    // which can move its deletion ahead of the events inside it.
    if (deleted_.count(directoryKey)) {
        if (!deletedDirectoryKey.empty()) covered(deletedDirectoryKey);
        return;
    }
    parked_[directoryKey].push_back(Parked{deletedDirectoryKey, at});
    ++count_;
}

void ParkedEvents::covered(const std::string& directoryKey) {
    std::vector<std::string> pending{directoryKey};
    while (!pending.empty()) {
        const std::string key = std::move(pending.back());
        pending.pop_back();
        if (!deleted_.insert(key).second) continue;
        const auto found = parked_.find(key);
        if (found == parked_.end()) continue;
        for (const Parked& event : found->second) {
            if (!event.deletedDirectoryKey.empty()) pending.push_back(event.deletedDirectoryKey);
        }
        count_ -= found->second.size();
        parked_.erase(found);
    }
}

bool ParkedEvents::settle(Time queueEmptyAt) {
    bool lost = false;
    for (auto entry = parked_.begin(); entry != parked_.end();) {
        auto& events = entry->second;
        const auto before = events.size();
        std::erase_if(events, [&](const Parked& event) { return event.at < queueEmptyAt; });
        lost = lost || events.size() != before;
        count_ -= before - events.size();
        entry = events.empty() ? parked_.erase(entry) : std::next(entry);
    }
    deleted_.clear();
    return lost;
}

void ParkedEvents::clear() {
    parked_.clear();
    deleted_.clear();
    count_ = 0;
}

}  // namespace platform::fsevents::backend
