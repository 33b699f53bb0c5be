/*
 * Sorts an inotify event mask into one happening by testing bits in a fixed priority, and gives
 * the mask each watch asks for.
 */
#include "inotify/event_kind.h"

#include <sys/inotify.h>

namespace platform::inotify {

Happening happeningOf(std::uint32_t mask, bool named) {
    // These come alone; the kernel never merges them with a change.
    if (mask & IN_Q_OVERFLOW) return Happening::QueueOverflowed;
    if (mask & IN_IGNORED) return Happening::WatchDropped;
    if (mask & IN_UNMOUNT) return Happening::Unmounted;
    // Events on the watched folder itself carry no name; only its deletion, move and attribute
    // changes count.
    if (!named) {
        if (mask & IN_DELETE_SELF) return Happening::FolderDeleted;
        if (mask & IN_MOVE_SELF) return Happening::FolderMoved;
        if (mask & IN_ATTRIB) return Happening::FolderAttributes;
        return Happening::Nothing;
    }
    // When a mask merges bits, the first match here wins: IN_MODIFY with IN_ATTRIB gives Written.
    if (mask & IN_CREATE) return Happening::Created;
    if (mask & IN_DELETE) return Happening::Deleted;
    if (mask & IN_MOVED_FROM) return Happening::MovedFrom;
    if (mask & IN_MOVED_TO) return Happening::MovedTo;
    if (mask & IN_MODIFY) return Happening::Written;
    if (mask & IN_CLOSE_WRITE) return Happening::ClosedWritable;
    if (mask & IN_ATTRIB) return Happening::Attributes;
    return Happening::Nothing;
}

std::uint32_t watchMask() {
    // IN_ONLYDIR makes the kernel refuse a watch on anything but a folder.
    return IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}

}  // namespace platform::inotify
