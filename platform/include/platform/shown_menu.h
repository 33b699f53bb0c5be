#pragma once
// A contextual menu as a file manager shows it: one menu item per item record
// of a plug-in's command list (title, command id, attributes, submenu), and
// every submenu populated with the application's menu-populate event before
// it is shown, so that the plug-in can complete it.
#include "platform/descriptor.h"
#include "platform/menu_manager.h"

namespace platform {

ManagedMenu menuFromCommandList(const Descriptor& list);

// Sends the menu-populate event for each submenu, a submenu before the
// submenus inside it, as a user opening every one of them would.
void populateSubmenus(const ManagedMenu& menu);

}  // namespace platform
