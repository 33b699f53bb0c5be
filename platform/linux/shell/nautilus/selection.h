#pragma once
// The file manager's selection as the contextual-menu context: a list of
// aliases of the selected files' local paths. Files that are not local (no
// path on this machine) are left out.
#include <optional>

#include <glib.h>

#include "platform/descriptor.h"

namespace platform::nautilus {

// None when no selected file is local. `files` holds NautilusFileInfo objects.
std::optional<Descriptor> contextOfSelection(GList* files);

}  // namespace platform::nautilus
