#pragma once
// The layer's one GLib main context, run on a thread of its own for the life
// of the process: signals and exported objects of every bus connection are
// served there.
#include <glib.h>

#include <functional>

namespace platform::dbus::detail {

GMainContext* busContext();

// Runs `work` on the bus thread and waits for it; runs it at once when
// called on the bus thread itself.
void runOnBusThread(const std::function<void()>& work);

}  // namespace platform::dbus::detail
