/*
 * Translates a change seen by the bridge's own folder trees into the same Event that a monitor
 * payload would yield, with matching type and vnode strings.
 */
#include "own_watch_events.h"

namespace dirsentry {
namespace {

using Kind = platform::FolderChange::Kind;
using FileKind = platform::FolderChange::FileKind;

platform::MaybeString vnodeType(FileKind kind) {
    switch (kind) {
        case FileKind::Regular: return u"VREG";
        case FileKind::Directory: return u"VDIR";
        case FileKind::SymbolicLink: return u"VLNK";
        case FileKind::Other: break;
    }
    // Other file kinds get none, and handleEvent drops any event without a vnode type.
    return std::nullopt;
}

const char16_t* eventType(const platform::FolderChange& change) {
    switch (change.kind) {
        case Kind::Created:
            // Only directories become FSE_CREATE_DIR; regular files, links and other kinds all use
            // FSE_CREATE_FILE.
            return change.fileKind == FileKind::Directory ? u"FSE_CREATE_DIR" : u"FSE_CREATE_FILE";
        case Kind::Deleted: return u"FSE_DELETE";
        case Kind::ContentModified: return u"FSE_CONTENT_MODIFIED";
        case Kind::StatChanged: return u"FSE_STAT_CHANGED";
        case Kind::Renamed: return u"FSE_RENAME";
        case Kind::Rescan: return u"FSE_SCAN";
    }
    // A kind outside the switch gets an empty type, which matches no branch in handleEvent, so
    // nothing is relayed.
    return u"";
}

}  // namespace

Event eventFor(const platform::FolderChange& change) {
    // File names are bytes, read as the monitor's road reads them: invalid
    // bytes kept apart as unpaired surrogates.
    const auto path = [](const std::string& bytes) -> platform::MaybeString {
        // An empty byte string means no path, so a change without a second path gives none rather
        // than an empty string.
        if (bytes.empty()) return std::nullopt;
        return platform::fromUtf8Escaped(bytes);
    };
    // For "FSE_SCAN" only the path counts.
    return Event{eventType(change), path(change.path), path(change.secondPath),
                 vnodeType(change.fileKind)};
}

}  // namespace dirsentry
