#pragma once
// Each menu item's number: unique in the process, above 0, never reused, so
// that a desktop that shows the menu can name the item back to us.
#include "platform/menu.h"

namespace platform::detail {

struct MenuItemAccess {
    static int id(const MenuItem& item);
};

inline int menuItemId(const MenuItem& item) { return MenuItemAccess::id(item); }

}  // namespace platform::detail
