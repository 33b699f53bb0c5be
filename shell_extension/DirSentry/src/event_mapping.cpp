/*
 * Reads each qk_event payload in place, turns every event dictionary into an Event, and maps it to
 * calls on the server callbacks. Each path is walked upward through the registry to the nearest
 * registered folder, then cut to a path relative to that folder's registered path. Renames check
 * both paths, so a move across the watched boundary becomes a created or deleted call. FSE_SCAN
 * events rescan the folder holding the path and every folder below it, or every folder when there
 * is no path. A payload of the wrong shape throws through malformed.
 */
#include "event_mapping.h"

#include <utility>

#include "platform/boundary.h"
#include "platform/exception.h"
#include "platform/pool.h"

namespace dirsentry {
namespace {

using platform::MaybeString;
using platform::String;

// Length of the parent's text, which is always a prefix of the path.
size_t parentLength(std::u16string_view path) {
    // Trailing slashes are dropped before the search, but a lone leading "/" is kept. So "a/b/"
    // trims to "a/b", whose last "/" at index 1 gives "a", and "//" trims to "/" and gives 1, the
    // root.
    size_t end = path.size();
    while (end > 1 && path[end - 1] == u'/') --end;
    const size_t slash = path.substr(0, end).rfind(u'/');
    if (slash == std::u16string_view::npos) return 0;
    // A slash at index 0 means the parent is the root, so its one "/" is kept rather than cut to
    // nothing.
    return slash == 0 ? 1 : slash;
}

// A missing string never equals any name.
bool is(const MaybeString& text, std::u16string_view name) { return text && *text == name; }

[[noreturn]] void malformed(const char* what) {
    throw platform::Exception("NSInvalidArgumentException", what);
}

// Only the four keys read must hold strings; other keys may hold anything.
MaybeString stringAt(const platform::Dictionary& entries, std::u16string_view key) {
    // A missing key gives none; a present key whose value is not a string throws.
    const auto found = entries.find(String(key));
    if (found == entries.end()) return std::nullopt;
    const String* text = found->second.string();
    if (!text) malformed("qk_event: an event value is not a string");
    return *text;
}

Event eventFrom(const platform::Value& element) {
    const platform::Dictionary* entries = element.dictionary();
    if (!entries) malformed("qk_event: an event is not a dictionary");
    return Event{stringAt(*entries, u"type"), stringAt(*entries, u"path"),
                 stringAt(*entries, u"second_path"), stringAt(*entries, u"vnode_type")};
}

}  // namespace

String stringByDeletingLastPathComponent(std::u16string_view path) {
    return String(path.substr(0, parentLength(path)));
}

MaybeString getParentFolder(const MaybeString& path, const MaybeString& vnodeType) {
    if (!path) return std::nullopt;
    if (is(vnodeType, u"VREG")) return stringByDeletingLastPathComponent(*path);
    if (is(vnodeType, u"VDIR") || is(vnodeType, u"VLNK")) return path;
    return std::nullopt;
}

EventMapping::EventMapping(const FolderLookup& registry, ServerCallbacks& server, Logger log)
    : registry_(registry), server_(server), log_(std::move(log)) {}

void EventMapping::receiveEvents(platform::PayloadReader* userInfo) {
    using Kind = platform::PayloadReader::Kind;
    platform::Pool pool;
    platform::guarded("qk_event", [&] {
        if (!userInfo) return;
        // Anything but a dictionary at the top throws, which ends the batch before any event is
        // handled.
        if (userInfo->next() != Kind::Dictionary) {
            malformed("qk_event: the user information is not a dictionary");
        }
        for (auto entries = userInfo->readDictionary(); entries > 0; --entries) {
            // The values of other keys are skipped whole, so the reader stays positioned at the
            // next key.
            if (userInfo->readKey() != u"events") {
                userInfo->skipValue();
                continue;
            }
            if (userInfo->next() != Kind::Array) malformed("qk_event: \"events\" is not an array");
            // One event at a time: the batch is never built whole.
            for (auto events = userInfo->readArray(); events > 0; --events) {
                handleEvent(eventFrom(userInfo->readValue()));
            }
            // Keys after the first "events" key are left unread.
            return;
        }
    });
}

void EventMapping::handleEvent(const Event& event) {
    // Scans are checked before the vnode type, which they need not carry.
    if (is(event.type, u"FSE_SCAN")) {
        handleScan(event.path);
        return;
    }
    if (!event.vnodeType) return;
    const MaybeString start = getParentFolder(event.path, event.vnodeType);
    if (!start) return;
    // The second path is judged with the first path's vnode type.
    const MaybeString secondStart = getParentFolder(event.secondPath, event.vnodeType);

    const MaybeFolderID folder = matchPath(start);
    const MaybeFolderID secondFolder = matchPath(secondStart);
    // Each path is cut against the folder its own walk found, so the two paths can be relative to
    // different folders.
    const MaybeString relative = truncatePath(event.path, folder);
    const MaybeString secondRelative = truncatePath(event.secondPath, secondFolder);
    // When neither path lies inside a registered folder, nothing is relayed.
    if (!folder && !secondFolder) return;

    const auto& type = event.type;
    if (is(type, u"FSE_CREATE_FILE") || is(type, u"FSE_CREATE_DIR")) {
        if (folder) server_.relayOp(FW_OP_CREATED, *folder, relative, secondRelative);
    } else if (is(type, u"FSE_DELETE")) {
        if (folder) server_.relayOp(FW_OP_DELETED, *folder, relative, secondRelative);
    } else if (is(type, u"FSE_STAT_CHANGED") || is(type, u"FSE_CONTENT_MODIFIED")) {
        if (folder) server_.relayOp(FW_OP_MODIFIED, *folder, relative, secondRelative);
    } else if (is(type, u"FSE_RENAME")) {
        // Example with only /W registered: renaming /W/a.txt to /X/b.txt matches folder /W alone,
        // so deleted is relayed with "/a.txt". The reverse rename relays created with "/a.txt" for
        // /W.
        if (folder && secondFolder) {
            server_.relayOp(FW_OP_MOVED, *folder, relative, secondRelative);
        } else if (folder) {
            server_.relayOp(FW_OP_DELETED, *folder, relative, std::nullopt);
        } else {
            // Moved in from outside: one created call. The old path lies in no
            // registered folder, so a second created call could carry no path.
            server_.relayOp(FW_OP_CREATED, *secondFolder, secondRelative, std::nullopt);
        }
    } else if (is(type, u"FSE_EXCHANGE")) {
        server_.relayOp(FW_OP_MODIFIED, folder.value_or(0), secondRelative, std::nullopt);
    }
}

void EventMapping::handleScan(const MaybeString& path) {
    if (!path) {
        log_(u"Performing full scan.");
        server_.fullScan();
        return;
    }
    // The folder that holds the path, and every folder below it: what was
    // lost there, or a file system newly mounted there, may touch them all.
    const MaybeFolderID folder = matchPath(path);
    // Folders strictly below the path come in path order; the folder at or above the path comes
    // from the upward walk instead.
    const std::vector<FolderID> below = registry_.folderIDsBelow(*path);
    if (!folder && below.empty()) return;
    log_(u"scanning path: " + *path);
    if (folder) server_.forceScanForDir(*folder);
    for (const FolderID id : below) {
        // An id registered both at or above the path and below it is scanned only once.
        if (id != folder) server_.forceScanForDir(id);
    }
}

MaybeFolderID EventMapping::matchPath(const MaybeString& path) const {
    if (!path) return std::nullopt;
    // Tries the path itself, then each parent in turn: "/W/a/b" tries "/W/a/b", then "/W/a", then
    // "/W". The walk ends after "/" is looked up, or, for a relative path, after "" is looked up.
    String candidate = *path;
    for (;;) {
        const MaybeFolderID found = registry_.folderIDForPath(candidate);
        if (candidate == u"/" || found) return found;
        if (candidate.empty()) return std::nullopt;
        candidate.resize(parentLength(candidate));
    }
}

MaybeString EventMapping::truncatePath(const MaybeString& path, MaybeFolderID folder) const {
    if (!path || !folder) return std::nullopt;
    const MaybeString folderPath = registry_.pathForFolderID(*folder);
    // With folder "/W", the path "/W/a" gives "/a", "/W" gives "", and "/Wx/a" gives "x/a". With
    // folder "/", the path "/W/a" gives "W/a".
    if (folderPath && path->starts_with(*folderPath)) return path->substr(folderPath->size());
    return path;
}

}  // namespace dirsentry
