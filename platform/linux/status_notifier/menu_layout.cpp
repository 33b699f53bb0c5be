/*
 * Builds dbusmenu layout and property replies from a Menu tree. Id 0 is the root, and other ids
 * come from menuItemId and are found by searching the tree. node() recurses into submenus down to
 * a given depth, building each (ia{sv}av) entry. itemProperties() adds only the requested
 * properties whose values differ from the defaults.
 */
#include "menu_layout.h"

#include <algorithm>

#include "menu_item_id.h"
#include "shortcut_keys.h"

namespace platform::detail {
namespace {

// An empty list of names means every property is wanted.
bool wanted(const PropertyNames& names, const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Marks a node whose children the panel shows as a submenu.
void addSubmenuDisplay(GVariantBuilder& properties, const PropertyNames& names) {
    if (wanted(names, "children-display")) {
        g_variant_builder_add(&properties, "{sv}", "children-display",
                              g_variant_new_string("submenu"));
    }
}

GVariant* rootProperties(const PropertyNames& names) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    addSubmenuDisplay(properties, names);
    return g_variant_builder_end(&properties);
}

// Only values that differ from the protocol's defaults (a standard, visible,
// enabled item with an empty label and no shortcut) are sent.
GVariant* itemProperties(const MenuItem& item, const PropertyNames& names) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    if (item.isSeparatorItem()) {
        if (wanted(names, "type")) {
            g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("separator"));
        }
    } else {
        if (wanted(names, "label")) {
            g_variant_builder_add(&properties, "{sv}", "label",
                                  g_variant_new_string(menuLabel(item.title()).c_str()));
        }
        if (!item.isEnabled() && wanted(names, "enabled")) {
            g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(FALSE));
        }
        const auto keys = shortcutKeys(item.keyEquivalent());
        if (!keys.empty() && wanted(names, "shortcut")) {
            GVariantBuilder combination;
            g_variant_builder_init(&combination, G_VARIANT_TYPE("as"));
            for (const auto& key : keys) g_variant_builder_add(&combination, "s", key.c_str());
            // The shortcut is an array of key combinations; one combination is sent, wrapped from
            // as into aas.
            g_variant_builder_add(
                &properties, "{sv}", "shortcut",
                g_variant_new_parsed("[%@as]", g_variant_builder_end(&combination)));
        }
    }
    // A separator with a submenu is also marked as a submenu.
    if (item.hasSubmenu()) addSubmenuDisplay(properties, names);
    return g_variant_builder_end(&properties);
}

// A negative depth means no limit and stays unchanged, while 0 lists no children. From the root
// with depth 1, the root's items are listed with depth 0, so their submenus are empty but still
// carry children-display.
GVariant* node(int id, GVariant* properties, const Menu* children, int depth,
               const PropertyNames& names) {
    GVariantBuilder nodes;
    g_variant_builder_init(&nodes, G_VARIANT_TYPE("av"));
    if (children && depth != 0) {
        for (const auto& item : children->itemArray()) {
            const auto submenu = item->submenu();
            g_variant_builder_add(&nodes, "v",
                                  node(menuItemId(*item), itemProperties(*item, names),
                                       submenu.get(), depth < 0 ? depth : depth - 1, names));
        }
    }
    // The floating properties and the builder's contents are consumed into the returned tuple.
    return g_variant_new("(i@a{sv}av)", id, properties, &nodes);
}

}  // namespace

// Checks one level's items before looking into any of their submenus, and returns the first match,
// so with duplicate ids the shallowest one wins.
std::shared_ptr<MenuItem> findMenuItem(const Menu& menu, int id) {
    const auto items = menu.itemArray();
    for (const auto& item : items) {
        if (menuItemId(*item) == id) return item;
    }
    for (const auto& item : items) {
        if (const auto submenu = item->submenu()) {
            if (auto found = findMenuItem(*submenu, id)) return found;
        }
    }
    return nullptr;
}

GVariant* menuLayout(const Menu& root, int id, int depth, const PropertyNames& names) {
    if (id == 0) return node(0, rootProperties(names), &root, depth, names);
    const auto item = findMenuItem(root, id);
    // An unknown id returns null.
    if (!item) return nullptr;
    const auto submenu = item->submenu();
    return node(id, itemProperties(*item, names), submenu.get(), depth, names);
}

GVariant* menuItemProperties(const Menu& root, int id, const PropertyNames& names) {
    if (id == 0) return rootProperties(names);
    const auto item = findMenuItem(root, id);
    return item ? itemProperties(*item, names) : nullptr;
}

// A lone underscore is a mnemonic marker in dbusmenu labels, so each underscore is doubled:
// "Save_As" becomes "Save__As". NUL units are dropped.
std::string menuLabel(const String& title) {
    String label;
    label.reserve(title.size());
    for (const char16_t unit : title) {
        if (unit == u'\0') continue;
        label += unit;
        if (unit == u'_') label += u'_';
    }
    return toUtf8(label);
}

}  // namespace platform::detail
