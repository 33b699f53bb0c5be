#pragma once
// The status bar's items as the desktop sees them: each item of the bar is a
// StatusNotifierItem on the session bus, its menu a com.canonical.dbusmenu
// object. The model calls these after each change; the bus work runs on a
// thread of its own, so they only hand the change over and return.
#include <memory>

#include "platform/status_bar.h"

namespace platform::detail {

enum class TrayChange : unsigned {
    // Items inserted, removed, or given another submenu, or a new menu.
    layout = 1U << 0,
    // An item's title or enabled state.
    itemProperties = 1U << 1,
    icon = 1U << 2,
    toolTip = 1U << 3,
};

// The item joins the bar; serial names it until it leaves.
void exportStatusItem(int serial, const std::shared_ptr<StatusItem>& item);
void withdrawStatusItem(int serial);
// itemId: the menu item whose properties changed (itemProperties only).
void trayChanged(TrayChange change, int itemId = 0);

}  // namespace platform::detail
