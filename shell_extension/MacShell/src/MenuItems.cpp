/*
 * Turns the parsed description tree into menu records through the CMHelperAE calls, depth-first.
 * Each submenu's items go into a fresh list, which is then attached to its parent as a submenu
 * command and disposed locally; parseItems runs the walk inside platform::guarded.
 */
#include "MenuItems.h"

#include "CMHelper.h"
#include "platform/boundary.h"

using platform::Descriptor;

namespace {

// Recursion as deep as the description nests, which its reader bounds.
void appendItems(const std::vector<mistrane::MenuItemDescription>& items, Descriptor* menu) {
    for (const auto& item : items) {
        const platform::String name = platform::fromUtf8Lenient(item.name);
        if (item.kind == mistrane::MenuItemDescription::Kind::submenu) {
            Descriptor submenu;
            CMHelperAECreateMenu(&submenu);
            appendItems(item.items, &submenu);
            CMHelperAEAddSubmenuCommand(menu, name, &submenu);
            platform::disposeDesc(submenu);
        } else {
            // Commands are added without an icon.
            CMHelperAEAddCommand(menu, name, item.commandId, item.attributes, nullptr);
        }
    }
}

}  // namespace

extern "C" void parseItems(const std::vector<mistrane::MenuItemDescription>& items,
                           Descriptor* menu) {
    platform::guarded("parseItems", [&] { appendItems(items, menu); });
}
