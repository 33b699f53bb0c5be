#pragma once
// A shown contextual menu as the file manager's extension menu items: titles
// as labels, submenus as submenus, separators and section titles as items
// that cannot be chosen; choosing any other item calls `choose` with its
// command id.
#include <cstdint>
#include <functional>

#include <glib.h>

#include "platform/menu_manager.h"

namespace platform::nautilus {

using Choose = std::function<void(std::int32_t commandId)>;

// A new list of NautilusMenuItem objects, owned by the caller.
GList* menuItemsOf(const ManagedMenu& menu, const Choose& choose);

}  // namespace platform::nautilus
