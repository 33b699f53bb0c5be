#pragma once
// What a file manager reads from contextual-menu item records, for the tests:
// keys, titles, ids and submenus.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"

namespace mistrane::test {

std::vector<std::string> keysOf(const platform::Descriptor& record);
std::vector<platform::Descriptor> itemsOf(const platform::Descriptor& list);
std::optional<std::string> titleOf(const platform::Descriptor& record);  // UTF-8
std::optional<std::int64_t> integerOf(const platform::Descriptor& record, const char (&key)[5]);
std::optional<platform::Descriptor> submenuOf(const platform::Descriptor& record);

}  // namespace mistrane::test
