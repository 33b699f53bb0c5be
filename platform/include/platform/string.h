#pragma once
// The platform's string: a sequence of UTF-16 code units, kept as they are
// (unpaired surrogates and NUL code units included). "No string" is an empty
// optional, which is not the same as the empty string.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using String = std::u16string;
using MaybeString = std::optional<String>;

// UTF-8 text to code units; no string when the bytes are not valid UTF-8.
MaybeString fromUtf8(std::string_view utf8);

// UTF-8 text to code units; each invalid byte becomes U+FFFD.
String fromUtf8Lenient(std::string_view utf8);

// UTF-8 text to code units; each invalid byte b becomes the unpaired
// surrogate U+DC00 + b, so that different byte strings stay different and
// their bytes can be had back (the "surrogateescape" of other systems).
String fromUtf8Escaped(std::string_view utf8);

// Code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// ASCII literal to code units, for the system's fixed names and keys.
String ascii(std::string_view text);

}  // namespace platform
