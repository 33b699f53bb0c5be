#pragma once
// At most one stream per real user who is not root: each fanotify group is
// one of root's few, and a stopped reader keeps the kernel memory of its
// queue. Such a stream holds the user's claim, a lock on a file of root's
// named after the user. A newer stream ends the process that holds the older
// claim, which may be stopped and never let go (a server that restarts
// still gets its monitor), and takes the claim.
#include <optional>

#include "platform/unique_fd.h"

namespace platform::fsevents::backend {

// The claim, held while the descriptor is open; an empty descriptor when the
// real user is root, who needs none; nothing, with errno, when it cannot be had.
std::optional<UniqueFd> claimStream();

}  // namespace platform::fsevents::backend
