#pragma once
// Records in directories that were gone before their paths could be looked
// up. A parked record is named only within its directory. When that
// directory's deletion is reported at a known path (removing a tree deletes
// its contents bottom-up, and by the time the events are read the inner
// directories are already gone), the deletion gives the path, and the parked
// records come out, ahead of it. A record that no deletion names is a loss.
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsevents/record_encoder.h"

namespace platform::fsevents::backend {

class ParkedEvents {
  public:
    using Time = std::chrono::steady_clock::time_point;

    // Records for the entry `name` of `directoryKey`, noticed at `at` (their
    // paths are set when they come out); `deletedDirectoryKey`, when not
    // empty, is a directory that the event itself deletes. Returns the
    // records with their paths at once when the directory's deletion was
    // already reported.
    std::vector<Record> park(const std::string& directoryKey, const std::string& name,
                             std::vector<Record> records, const std::string& deletedDirectoryKey,
                             Time at);

    // A directory's deletion was reported at `path`: the records parked in it
    // and in the directories deleted within it, deepest first, with their
    // paths.
    std::vector<Record> deleted(const std::string& directoryKey, const std::string& path);

    // Called once every event queued before `queueEmptyAt` has been handled:
    // true when a record parked before then is still unnamed (a loss, which
    // is then forgotten).
    bool settle(Time queueEmptyAt);

    void clear();
    std::size_t size() const { return count_; }

  private:
    struct Parked {
        std::string name;
        std::vector<Record> records;
        std::string deletedDirectoryKey;
        Time at;
    };
    void release(const std::string& directoryKey, const std::string& path,
                 std::vector<Record>& out);
    void name(Parked& parked, const std::string& directoryPath, std::vector<Record>& out);

    std::unordered_map<std::string, std::vector<Parked>> parked_;  // by directory
    // Deletions reported since the last settle, with their paths.
    std::unordered_map<std::string, std::string> deleted_;
    std::size_t count_ = 0;
};

}  // namespace platform::fsevents::backend
