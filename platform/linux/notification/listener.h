#pragma once
// The receiving side of distributed notifications: one thread per process
// accepts on every observer's socket, checks each peer's user, reads whole
// frames however slowly the observers' handlers run, and hands each decoded
// notification to its observer. A poster therefore waits only for the bytes
// to be read, never for a handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/notification_center.h"

namespace platform::notification_listener {

// Hands a well-formed notification of the observer's name to the observer,
// its user information still encoded inside the frame, which the observer
// shares; false when the observer can no longer take it (its thread has ended).
using Deliver = std::function<bool(std::shared_ptr<const std::string> frame,
                                   std::optional<std::string_view> userInfo)>;

// Any thread. Starts the listener thread on first use, then accepts on the
// listening socket (which it owns from now on) for notifications named
// `name`. `onGone` runs on the listener thread after a delivery was refused.
void add(std::uint64_t observer, int listenFd, String name, Deliver deliver,
         std::function<void()> onGone);

// Any thread. Closes the observer's socket and its connections.
void remove(std::uint64_t observer);

}  // namespace platform::notification_listener
