#pragma once
// The menu manager: an in-process model of one menu and its items, with the
// operations a menu-populate handler uses on the menu being populated.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/status.h"
#include "platform/string.h"

namespace platform {

struct IconSuite;

namespace menu_attribute {
inline constexpr std::uint32_t separator = 0x40;
inline constexpr std::uint32_t sectionHeader = 0x80;
}  // namespace menu_attribute

class ManagedMenu {
  public:
    struct Item {
        String text;
        std::int32_t commandId = 0;
        std::uint32_t attributes = 0;
        std::uint8_t modifiers = 0;
        const IconSuite* icon = nullptr;
        std::shared_ptr<ManagedMenu> submenu;
    };

    void appendItem(Item item);
    // Items are counted from 1; menuItemNotFound outside 1...count.
    int countItems() const;
    const Item& item(int index) const;
    Status itemAttributes(int index, std::uint32_t& out) const;
    // The title as at most 255 UTF-16 units.
    Status itemText(int index, String& out) const;
    Status deleteItem(int index);
    Status setItemIcon(int index, const IconSuite* icon);
    Status changeItemAttributes(int index, std::uint32_t set, std::uint32_t clear);
    Status setItemModifiers(int index, std::uint8_t modifiers);

  private:
    Item* find(int index);
    std::vector<Item> items_;
};

}  // namespace platform
