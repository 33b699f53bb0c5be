#pragma once
// A property-list value: a string, an array or a dictionary of values. This is
// what a distributed notification carries between processes.
#include <map>
#include <variant>
#include <vector>

#include "platform/string.h"

namespace platform {

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::map<String, Value>;

struct Value {
    std::variant<String, Array, Dictionary> content;

    Value() = default;
    Value(String text) : content(std::move(text)) {}
    Value(Array items) : content(std::move(items)) {}
    Value(Dictionary entries) : content(std::move(entries)) {}

    // Nullptr when the value is of another kind.
    const String* string() const { return std::get_if<String>(&content); }
    const Array* array() const { return std::get_if<Array>(&content); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&content); }

    bool operator==(const Value&) const = default;
};

}  // namespace platform
