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

// Submenus deeper than this make the description unusable.
inline constexpr int deepestSubmenu = 64;

// The menu's items; none when the text holds no JSON object, the object has
// no "menuItems", or a value anywhere is of a kind the description never has.
// Item objects without "menuItems" and "action", or without "name", are left out.
std::optional<std::vector<MenuItemDescription>> readMenuDescription(std::string_view text);

}  // namespace mistrane
