#pragma once
// The server's menu description: a JSON object whose "menuItems" array holds
// item objects, nested through their own "menuItems".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mistrane {

struct MenuItemDescription {
    enum class Kind { command, submenu };
    Kind kind = Kind::command;
    std::string name;  // UTF-8
    std::int32_t commandId = 0;
    std::uint32_t attributes = 0;            // 0x40 for a separator
    std::vector<MenuItemDescription> items;  // a submenu's items
};

// Submenus nested deeper than this below the menu make the description
// unusable; the reader, and whatever walks what it read, recurse once per level.
inline constexpr int deepestSubmenu = 1000;

// The menu's items; none when the text holds no JSON object, the object has
// no "menuItems", a value anywhere is of a kind the description never has, or
// submenus nest too deep (tooDeep, when given, then says so).
// Item objects without "menuItems" and "action", or without "name", are left
// out. A submenu item's "action" and "type" are not read.
std::optional<std::vector<MenuItemDescription>> readMenuDescription(std::string_view text,
                                                                    bool* tooDeep = nullptr);

}  // namespace mistrane
