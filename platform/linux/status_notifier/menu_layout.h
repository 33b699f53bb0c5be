#pragma once
// A menu of the model as com.canonical.dbusmenu describes it: nodes
// (id, properties, children), the root being id 0. Each item's id is its
// process-wide number, so a panel names the same item across changes.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/menu.h"

namespace platform::detail {

// The property names a caller asks for; empty means all of them.
using PropertyNames = std::vector<std::string>;

// The item with the id in the menu or its submenus, to any depth.
std::shared_ptr<MenuItem> findMenuItem(const Menu& menu, int id);

// The node of the item with the id (0: the root, whose children are the
// menu's items), with children to depth levels (any negative depth: all); nullptr when the
// menu holds no such item. A floating (ia{sv}av) value.
GVariant* menuLayout(const Menu& root, int id, int depth, const PropertyNames& names);

// The properties of the item with the id (0: the root); nullptr when there
// is none. A floating a{sv} value.
GVariant* menuItemProperties(const Menu& root, int id, const PropertyNames& names);

// A title as a dbusmenu label: an underscore marks a mnemonic there, so a
// title's own underscores are doubled; NUL code units cannot cross the bus.
std::string menuLabel(const String& title);

}  // namespace platform::detail
