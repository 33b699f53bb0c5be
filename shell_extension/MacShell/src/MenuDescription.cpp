/*
 * Parses the menu description JSON without exceptions and walks its item tree recursively into
 * MenuItemDescription values. Inside the walk, malformed values throw Unusable and exceeded limits
 * throw Refused with the reason. readMenuDescription catches both, turns them into an empty result
 * and reports only the refusal. One Reading, shared by the whole walk, counts kept items across
 * all levels.
 */
#include "MenuDescription.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace mistrane {
namespace {

using Json = nlohmann::json;
using Items = std::vector<MenuItemDescription>;

struct Unusable {};
struct Refused {
    MenuRefusal why;
};

// The walk's count of the items it has kept.
struct Reading {
    std::size_t items = 0;
};

// Saturates to the int32 range and maps NaN to 0; other values truncate toward zero, so 3.9 gives
// 3 and -1e12 gives the int32 minimum.
std::int32_t clamped(long double value) {
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(value)) return 0;
    if (value <= lowest) return lowest;
    if (value >= highest) return highest;
    return static_cast<std::int32_t>(value);
}

// The leading decimal integer after leading white space; 0 when there is none.
std::int32_t leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long double value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Digits stop adding once the value passes the int64 maximum, which already saturates, so
        // long digit runs stay bounded: "  -42abc" gives -42 and "99999999999" gives 2147483647.
        if (value <= std::numeric_limits<std::int64_t>::max()) value = value * 10 + (text[i] - '0');
    }
    return clamped(negative ? -value : value);
}

// Booleans give 1 or 0, numbers are clamped, and strings use their leading integer ("12x" gives
// 12, "x" gives 0); any other kind makes the whole description unusable.
std::int32_t commandId(const Json& action) {
    if (action.is_boolean()) return action.get<bool>() ? 1 : 0;
    if (action.is_number_integer()) {
        // Unsigned values are read as uint64, so values above the int64 maximum do not wrap
        // negative before clamping.
        return action.is_number_unsigned()
                   ? clamped(static_cast<long double>(action.get<std::uint64_t>()))
                   : clamped(static_cast<long double>(action.get<std::int64_t>()));
    }
    if (action.is_number_float()) return clamped(action.get<double>());
    if (action.is_string()) return leadingInteger(action.get<std::string>());
    throw Unusable{};
}

// An absent key gives nullptr, and a value of any kind but string makes the description unusable;
// the returned pointer refers into item.
const std::string* optionalText(const Json& item, const char* key) {
    const auto found = item.find(key);
    if (found == item.end()) return nullptr;
    if (!found->is_string()) throw Unusable{};
    return found->get_ptr<const std::string*>();
}

Items readItems(const Json& array, int depth, Reading& reading);

std::optional<MenuItemDescription> readItem(const Json& item, int depth, Reading& reading) {
    if (!item.is_object()) throw Unusable{};
    const std::string* name = optionalText(item, "name");
    const auto submenu = item.find("menuItems");
    const auto action = item.find("action");
    MenuItemDescription description;
    // menuItems wins over action; a submenu's children are read and counted before its own name is
    // checked.
    if (submenu != item.end()) {
        description.kind = MenuItemDescription::Kind::submenu;
        description.items = readItems(*submenu, depth + 1, reading);
    } else if (action != item.end()) {
        const std::string* type = optionalText(item, "type");
        description.commandId = commandId(*action);
        // Only a type of exactly "-" marks a separator.
        description.attributes = (type != nullptr && *type == "-") ? 0x40 : 0;
    } else {
        return std::nullopt;
    }
    // Nameless items are dropped and not counted; once 2000 items are kept, the next kept item
    // refuses the whole description.
    if (name == nullptr) return std::nullopt;
    if (++reading.items > mostMenuItems) throw Refused{MenuRefusal::tooManyItems};
    description.name = *name;
    return description;
}

Items readItems(const Json& array, int depth, Reading& reading) {
    if (!array.is_array()) throw Unusable{};
    // The top array is depth 0, so only the 1001st nested level is refused.
    if (depth > deepestSubmenu) throw Refused{MenuRefusal::tooDeep};
    Items items;
    for (const Json& element : array) {
        if (auto item = readItem(element, depth, reading)) items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace

std::optional<Items> readMenuDescription(std::string_view text, MenuRefusal* refusal) {
    if (refusal != nullptr) *refusal = MenuRefusal::none;
    // With exceptions turned off, malformed text yields a discarded value instead of a throw.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    const auto items = document.find("menuItems");
    if (items == document.end()) return std::nullopt;
    Reading reading;
    try {
        return readItems(*items, 0, reading);
    } catch (const Unusable&) {
        return std::nullopt;
    } catch (const Refused& refused) {
        if (refusal != nullptr) *refusal = refused.why;
        return std::nullopt;
    }
}

}  // namespace mistrane
