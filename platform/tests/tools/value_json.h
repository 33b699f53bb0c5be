#pragma once
// Property-list values as JSON text for the notification tools: strings
// (UTF-8 in JSON, UTF-16 in values), arrays and objects; nothing else.
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/property_list.h"

namespace tools {

// An unpaired surrogate becomes U+FFFD, as in platform::toUtf8.
nlohmann::json toJson(const platform::Value& value);

// Nothing when the JSON holds a number, a boolean or null anywhere.
std::optional<platform::Value> fromJson(const nlohmann::json& json);

}  // namespace tools
