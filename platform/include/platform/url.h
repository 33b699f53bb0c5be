#pragma once
// URLs as the system's code meets them: parsing a text as a URL, and the text
// at a URL, fetched synchronously with the URL loading or read from a file.
#include <optional>
#include <string>
#include <string_view>

#include "platform/string.h"

namespace platform {

struct Url {
    std::string text;    // the URL as parsed, normalised when absolute
    std::string host;    // without the brackets of an IPv6 address; may be empty
    std::string scheme = {};  // in lower case; empty for a relative reference
};

// What the platform's URL type takes: an absolute URL or a relative reference
// ("example.com", "mailto:x@y", "/a?b#c"), made of the characters URLs carry
// unescaped and well-formed percent-escapes. No URL for the empty text,
// spaces, other characters, or a second "#".
std::optional<Url> parseUrl(std::string_view text);

// The text at an http, https or file URL: none when the text is not such a
// URL, the fetch fails, the server answers with anything but success (2xx),
// the file is not a regular file, or the text is too large or not UTF-8.
MaybeString textAtUrl(const String& url);

}  // namespace platform
