#pragma once
// The event mapping: turns each batch of the monitor's file-system events into
// calls back into the server, for the registered folder that holds each path.
// It keeps no state between events; every registry read is a fresh lookup, so
// a call-back may change the registry while a batch is handled.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "folder_id.h"
#include "platform/payload_reader.h"
#include "platform/property_list.h"
#include "platform/string.h"

namespace dirsentry {

enum Operation : std::int32_t {
    FW_OP_CREATED = 0,   // created, or moved into the watched folders from outside them
    FW_OP_DELETED = 1,   // deleted, or moved out of the watched folders
    FW_OP_MODIFIED = 2,  // status or content changed, or exchanged with another file
    FW_OP_MOVED = 3,     // moved within the watched folders; the only code with a second path
};

// The registry's two lookups; paths are keys, compared as exact code units.
class FolderLookup {
  public:
    virtual ~FolderLookup() = default;
    virtual MaybeFolderID folderIDForPath(const platform::String& path) const = 0;
    virtual platform::MaybeString pathForFolderID(FolderID id) const = 0;
    // The folders registered strictly below the path, in the order of their paths.
    virtual std::vector<FolderID> folderIDsBelow(const platform::String& path) const = 0;
};

// The calls into the server. A folder that is none goes as 0, a path that is
// none as null.
class ServerCallbacks {
  public:
    virtual ~ServerCallbacks() = default;
    virtual void relayOp(Operation op, FolderID folder, const platform::MaybeString& path,
                         const platform::MaybeString& secondPath) = 0;
    virtual void forceScanForDir(FolderID folder) = 0;
    // One rescan for every registered folder.
    virtual void fullScan() = 0;
};

// One event dictionary's four strings; a missing key is none.
struct Event {
    platform::MaybeString type;
    platform::MaybeString path;
    platform::MaybeString secondPath;
    platform::MaybeString vnodeType;
};

// The parent of a path: trailing "/" dropped (a lone "/" stays), then the last
// component and the "/" before it. "/W/a/" -> "/W", "/W" -> "/", "/" -> "/",
// "a.txt" -> "", "" -> "".
platform::String stringByDeletingLastPathComponent(std::u16string_view path);

// Where the folder search starts: a regular file's parent, a directory's or a
// symbolic link's own path; none for any other vnode type.
platform::MaybeString getParentFolder(const platform::MaybeString& path,
                                      const platform::MaybeString& vnodeType);

class EventMapping {
  public:
    using Logger = std::function<void(std::u16string_view)>;

    EventMapping(const FolderLookup& registry, ServerCallbacks& server, Logger log);

    // The handler of one qk_event: the user information {"events": [event...]},
    // read in place, one event at a time; null when there is none. A payload
    // of the wrong shape ends the handling of its batch; the events before the
    // faulty one have been handled.
    void receiveEvents(platform::PayloadReader* userInfo);

    void handleEvent(const Event& event);

    // The nearest registered folder at or above the path.
    MaybeFolderID matchPath(const platform::MaybeString& path) const;
    // The path relative to the folder: a plain prefix cut, with no component
    // boundary required; the path unchanged when the folder's registered path
    // is not its prefix or is gone.
    platform::MaybeString truncatePath(const platform::MaybeString& path,
                                       MaybeFolderID folder) const;

  private:
    void handleScan(const platform::MaybeString& path);

    const FolderLookup& registry_;
    ServerCallbacks& server_;
    Logger log_;
};

}  // namespace dirsentry
