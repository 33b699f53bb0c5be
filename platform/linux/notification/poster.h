#pragma once
// The posting side of distributed notifications: one connection to every
// endpoint of the name, one frame written, one acknowledgement awaited.
#include <string>

#include "platform/string.h"

namespace platform::notification_poster {

// An observer that takes no byte of a frame, or does not acknowledge it, for
// this many seconds is passed over for this post (and logged): its process is
// stopped or wedged. A live observer reads on its own listener thread, so a
// slow handler never makes it wait.
inline constexpr int kStallSeconds = 5;

// Returns once every reachable observer holds the frame. Endpoints whose
// process is gone are removed.
void post(const String& name, const std::string& frame);

}  // namespace platform::notification_poster
