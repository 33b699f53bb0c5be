#pragma once
// What one inotify event says happened, apart from reading and bookkeeping.
#include <cstdint>

namespace platform::inotify {

enum class Happening {
    QueueOverflowed,  // events were lost
    WatchDropped,     // the kernel removed a watch (IN_IGNORED)
    Unmounted,        // the watched folder's file system went away
    FolderDeleted,    // the watched folder itself
    FolderMoved,      // the watched folder itself
    FolderAttributes, // the watched folder itself
    Created,
    Deleted,
    MovedFrom,
    MovedTo,
    Written,          // content changed; reported at the close that follows
    ClosedWritable,
    Attributes,
    Nothing,
};

// `named`: the event names an entry of the watched folder rather than the
// folder itself.
Happening happeningOf(std::uint32_t mask, bool named);

// What the watches ask the kernel for. Watches are added through an open
// descriptor of the folder (its /proc/self/fd link), so links are never followed
// by the watch itself.
std::uint32_t watchMask();

}  // namespace platform::inotify
