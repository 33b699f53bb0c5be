/*
 * Turns a ManagedMenu into NautilusMenuItem objects, recursing into submenus. Each choosable
 * item's activate signal is tied to a heap Choice that carries the choose callback and the item's
 * command id. Each Choice belongs to its signal connection and is freed by freeChoice when that
 * connection goes.
 */
#include "menu_items.h"

#include <nautilus-extension.h>

#include <string>

#include "platform/boundary.h"
#include "platform/string.h"

namespace platform::nautilus {
namespace {

struct Choice {
    Choose choose;
    std::int32_t commandId;
};

void onActivate(NautilusMenuItem*, gpointer data) {
    const auto* choice = static_cast<const Choice*>(data);
    // Runs the callback with the command id that was stored when the signal was connected.
    guarded("menu item activate", [choice] { choice->choose(choice->commandId); });
}

void freeChoice(gpointer data, GClosure*) { delete static_cast<Choice*>(data); }

// Item names must be unique among every extension's items: the position of
// the item in its menus, below this plug-in's own prefix.
NautilusMenuItem* itemOf(const ManagedMenu::Item& item, const std::string& name,
                         const Choose& choose) {
    NautilusMenuItem* shown =
        nautilus_menu_item_new(name.c_str(), toUtf8(item.text).c_str(), nullptr, nullptr);
    // Separators and section headers are never connected to activate, so choosing one calls
    // nothing; separators also lose their label text.
    if (item.attributes & (menu_attribute::separator | menu_attribute::sectionHeader)) {
        g_object_set(shown, "sensitive", FALSE, nullptr);
        if (item.attributes & menu_attribute::separator) g_object_set(shown, "label", "", nullptr);
        return shown;
    }
    if (item.submenu) {
        NautilusMenu* submenu = nautilus_menu_new();
        for (int i = 1; i <= item.submenu->countItems(); ++i) {
            NautilusMenuItem* child =
                itemOf(item.submenu->item(i), name + "." + std::to_string(i), choose);
            nautilus_menu_append_item(submenu, child);
            // Drops the reference from creation once the child has been appended.
            g_object_unref(child);
        }
        nautilus_menu_item_set_submenu(shown, submenu);
        g_object_unref(submenu);
        return shown;
    }
    g_signal_connect_data(shown, "activate", G_CALLBACK(onActivate),
                          new Choice{choose, item.commandId}, freeChoice, GConnectFlags{});
    return shown;
}

}  // namespace

GList* menuItemsOf(const ManagedMenu& menu, const Choose& choose) {
    GList* items = nullptr;
    for (int i = 1; i <= menu.countItems(); ++i) {
        // Prepending and then reversing once keeps the menu's order without walking the list for
        // each append.
        items = g_list_prepend(items, itemOf(menu.item(i), "MistraneCM::" + std::to_string(i), choose));
    }
    return g_list_reverse(items);
}

}  // namespace platform::nautilus
