#pragma once
// The server's menu description: a JSON object whose "menuItems" array holds
// item objects, nested through their own "menuItems".
#include <cstddef>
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

// More items than this, submenus' items included, make the description
// unusable: the file manager builds every item on its main thread, and no
// one reads a menu of thousands of entries.
inline constexpr std::size_t mostMenuItems = 2000;

// Why a description that is otherwise well formed is not used.
enum class MenuRefusal { none, tooDeep, tooManyItems };

// The menu's items; none when the text holds no JSON object, the object has
// no "menuItems", a value anywhere is of a kind the description never has,
// submenus nest too deep or there are too many items (`refusal`, when given,
// then says which of the last two).
// Item objects without "menuItems" and "action", or without "name", are left
// out. A submenu item's "action" and "type" are not read.
std::optional<std::vector<MenuItemDescription>> readMenuDescription(
    std::string_view text, MenuRefusal* refusal = nullptr);

}  // namespace mistrane
