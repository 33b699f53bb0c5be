#pragma once
// The menu description's items as item records of a menu list. Exported
// unmangled.
#include <vector>

#include "MenuDescription.h"
#include "platform/descriptor.h"

extern "C" {

// Appends one record per item, in order, to the menu list; a submenu item
// carries its own list. A record that cannot be made is left out.
void parseItems(const std::vector<mistrane::MenuItemDescription>& items,
                platform::Descriptor* menu);

}  // extern "C"
