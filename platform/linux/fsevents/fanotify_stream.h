#pragma once
// The event stream behind a cloned descriptor, on fanotify. Nothing of
// fanotify leaks out of its source file.
#include <atomic>
#include <cstddef>
#include <memory>

#include "fsevents/change_split.h"

namespace platform::fsevents::backend {

// Marks every watched file system and starts the stream's threads. Returns
// the reader's end of a SOCK_SEQPACKET socket pair, whose packets are runs of
// whole records, or -1 with errno. The stream reads `extendedInfo` for every
// record it encodes, and shuts itself down, threads and fanotify group, once
// the reader's end is closed.
int startStream(const ReportFlags& flags, std::size_t queueDepth,
                std::shared_ptr<const std::atomic<bool>> extendedInfo);

}  // namespace platform::fsevents::backend
