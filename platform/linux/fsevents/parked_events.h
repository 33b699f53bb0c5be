#pragma once
// Events in directories that were gone before their paths could be looked up.
// Such an event loses nothing when the directory's own deletion is reported
// at a known path (removing a tree deletes its contents bottom-up, and by the
// time the events are read the inner directories are already gone): the
// deletion covers it. An event that no deletion covers is a loss.
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::fsevents::backend {

class ParkedEvents {
  public:
    using Time = std::chrono::steady_clock::time_point;

    // An event in `directoryKey`, noticed at `at`; `deletedDirectoryKey`, when
    // not empty, is a directory that the event itself deletes.
    void park(const std::string& directoryKey, const std::string& deletedDirectoryKey, Time at);

    // A directory's deletion was reported at a known path.
    void covered(const std::string& directoryKey);

    // Called once every event queued before `queueEmptyAt` has been handled:
    // true when an event parked before then is still uncovered (a loss, which
    // is then forgotten).
    bool settle(Time queueEmptyAt);

    void clear();
    std::size_t size() const { return count_; }

  private:
    struct Parked {
        std::string deletedDirectoryKey;
        Time at;
    };
    std::unordered_map<std::string, std::vector<Parked>> parked_;  // by directory
    std::unordered_set<std::string> deleted_;  // deletions reported since the last settle
    std::size_t count_ = 0;
};

}  // namespace platform::fsevents::backend
