#pragma once
// What one kernel notification says, in the device's own terms: the changes,
// the directory entries they happened at, and the file handles involved.
#include <cstdint>
#include <optional>
#include <string>

namespace platform::fsevents::backend {

// A file handle with the file system it belongs to.
struct FileId {
    std::string key;  // file system, handle type and handle bytes: one per object
    std::string fsid;
    int handleType = 0;
    std::string handle;
};

inline FileId makeFileId(std::string fsid, int handleType, std::string handle) {
    FileId id{std::string(), std::move(fsid), handleType, std::move(handle)};
    id.key.reserve(id.fsid.size() + sizeof handleType + id.handle.size());
    id.key = id.fsid;
    id.key.append(reinterpret_cast<const char*>(&handleType), sizeof handleType);
    id.key += id.handle;
    return id;
}

// A directory entry: its directory and its name.
struct Entry {
    FileId directory;
    std::string name;  // "." when the notification is about the directory itself
};

struct Notification {
    unsigned changes = 0;  // Change bits of change_split.h
    bool isDirectory = false;
    std::int32_t pid = 0;
    std::optional<Entry> entry;     // where the change happened
    std::optional<Entry> from, to;  // a rename's two entries
    std::optional<FileId> object;   // the object's own handle
};

}  // namespace platform::fsevents::backend
