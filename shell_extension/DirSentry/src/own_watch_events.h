#pragma once
// A change that the bridge's own watches saw, as the monitor's road reports
// it, so that both roads make the same calls into the server.
#include "event_mapping.h"
#include "platform/folder_trees.h"

namespace dirsentry {

// Creations, deletions, writes, status changes and renames get the monitor's
// event types and vnode types; a rescan is an "FSE_SCAN" of its folder. Other
// kinds of file (sockets, pipes, devices) get no vnode type: the mapping drops
// them, as it drops the monitor's.
Event eventFor(const platform::FolderChange& change);

}  // namespace dirsentry
