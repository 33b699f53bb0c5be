/*
 * Converts between nlohmann JSON and platform::Value by recursion over strings, arrays and
 * objects. toJson chooses the kind of each value and converts keys and strings to UTF-8. fromJson
 * builds Value arrays and dictionaries from the JSON. It gives nothing as soon as any nested
 * element has another JSON type, so a payload either converts whole or not at all.
 */
#include "value_json.h"

namespace tools {

nlohmann::json toJson(const platform::Value& value) {
    if (const auto* text = value.string()) return platform::toUtf8(*text);
    if (const auto* items = value.array()) {
        auto json = nlohmann::json::array();
        for (const auto& item : *items) json.push_back(toJson(item));
        return json;
    }
    // A value that is neither a string nor an array is read as a dictionary.
    auto json = nlohmann::json::object();
    for (const auto& [key, item] : *value.dictionary()) json[platform::toUtf8(key)] = toJson(item);
    return json;
}

std::optional<platform::Value> fromJson(const nlohmann::json& json) {
    if (json.is_string())
        return platform::Value(platform::fromUtf8Lenient(json.get<std::string>()));
    if (json.is_array()) {
        platform::Array items;
        for (const auto& element : json) {
            auto item = fromJson(element);
            // One unsupported element at any depth fails the whole conversion, not just this
            // array.
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return platform::Value(std::move(items));
    }
    if (json.is_object()) {
        platform::Dictionary entries;
        for (const auto& [key, element] : json.items()) {
            auto item = fromJson(element);
            if (!item) return std::nullopt;
            entries.emplace(platform::fromUtf8Lenient(key), std::move(*item));
        }
        return platform::Value(std::move(entries));
    }
    // Numbers, booleans and null end up here.
    return std::nullopt;
}

}  // namespace tools
