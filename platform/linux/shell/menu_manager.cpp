/*
 * Keeps a menu's items in a vector and reads or changes them by 1-based index, as the menu calls
 * do. find is the one bounds check: the status calls turn its null into menuItemNotFound and leave
 * every item untouched, while item() goes through at() and throws std::out_of_range instead.
 */
#include "platform/menu_manager.h"

#include <algorithm>

namespace platform {

namespace {
// Longest title itemText hands back, counted in String code units.
constexpr std::size_t longestTitle = 255;
}

void ManagedMenu::appendItem(Item item) { items_.push_back(std::move(item)); }

int ManagedMenu::countItems() const { return static_cast<int>(items_.size()); }

// Index 1 is items_[0]; index 0 or one past the count throws from at().
const ManagedMenu::Item& ManagedMenu::item(int index) const { return items_.at(index - 1); }

ManagedMenu::Item* ManagedMenu::find(int index) {
    if (index < 1 || index > countItems()) return nullptr;
    return &items_[index - 1];
}

Status ManagedMenu::itemAttributes(int index, std::uint32_t& out) const {
    const Item* found = const_cast<ManagedMenu*>(this)->find(index);
    if (found == nullptr) return status::menuItemNotFound;
    out = found->attributes;
    return status::noErr;
}

Status ManagedMenu::itemText(int index, String& out) const {
    const Item* found = const_cast<ManagedMenu*>(this)->find(index);
    if (found == nullptr) return status::menuItemNotFound;
    // A 300-unit title comes back as its first 255 units; shorter titles come back whole.
    out = found->text.substr(0, std::min(found->text.size(), longestTitle));
    return status::noErr;
}

Status ManagedMenu::deleteItem(int index) {
    if (find(index) == nullptr) return status::menuItemNotFound;
    items_.erase(items_.begin() + (index - 1));
    return status::noErr;
}

Status ManagedMenu::setItemIcon(int index, const IconSuite* icon) {
    Item* found = find(index);
    if (found == nullptr) return status::menuItemNotFound;
    found->icon = icon;
    return status::noErr;
}

Status ManagedMenu::changeItemAttributes(int index, std::uint32_t set, std::uint32_t clear) {
    Item* found = find(index);
    if (found == nullptr) return status::menuItemNotFound;
    // Set bits are added before clear bits are removed, so a bit in both ends up clear: 0b0101
    // with set 0b0010 and clear 0b0100 gives 0b0011.
    found->attributes = (found->attributes | set) & ~clear;
    return status::noErr;
}

Status ManagedMenu::setItemModifiers(int index, std::uint8_t modifiers) {
    Item* found = find(index);
    if (found == nullptr) return status::menuItemNotFound;
    found->modifiers = modifiers;
    return status::noErr;
}

}  // namespace platform
