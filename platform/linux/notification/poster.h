#pragma once
// The posting side of distributed notifications: one connection to every
// endpoint of the name, the frame written to all of them at once, one
// acknowledgement awaited from each.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/string.h"

namespace platform::notification_poster {

// Every observer must have taken the whole frame, and acknowledged it, this
// long after the post began; one that has not is passed over for this post
// (and logged): its process is stopped or wedged. A live observer reads on its
// own listener thread at memory speed, so a slow handler never makes it wait.
inline constexpr std::chrono::seconds kPostDeadline{10};

// Gives the frame's bytes in order, one piece per call, until an empty piece;
// a piece stays valid until the next call.
using Pieces = std::function<std::string_view()>;
// Starts the frame from its beginning, once for each observer.
using FrameSource = std::function<Pieces()>;

// Returns once every reachable observer holds the frame, or at the deadline.
// Endpoints whose process is gone are removed; entries that are not sockets of
// the directory's owner are never connected to.
void post(const String& name, const FrameSource& frame);

// The source of a frame held whole.
FrameSource wholeFrame(const std::string& frame);

}  // namespace platform::notification_poster
