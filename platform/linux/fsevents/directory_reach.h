#pragma once
// Whether the real user of this process could list a directory: read
// permission on it and search permission on every directory above it,
// each checked on the directory itself (walking up through ".."), never on a
// path looked up again. Verdicts on the directories above are kept by file
// handle until forget().
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform::fsevents::backend {

class DirectoryReach {
  public:
    // `directory` is an open descriptor of it (O_PATH is enough). Nothing
    // when it cannot be decided: the directory or one above it is gone.
    std::optional<bool> listable(int directory);
    void forget() {
        if (!searchable_.empty()) searchable_.clear();
    }

  private:
    std::optional<bool> searchableAbove(int directory);

    // Search permission on a directory and on every one above it, by handle.
    std::unordered_map<std::string, bool> searchable_;
};

// The key of an open object's file handle, as FileId keys it; empty when the
// file system gives no handles.
std::string handleKey(int fd);

}  // namespace platform::fsevents::backend
