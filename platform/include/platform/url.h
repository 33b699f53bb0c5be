#pragma once
// URLs as the system's code meets them: parsing a text as an absolute URL, and
// the text at a URL, fetched synchronously with the URL loading.
#include <optional>
#include <string>
#include <string_view>

#include "platform/string.h"

namespace platform {

struct Url {
    std::string text;  // the URL as parsed, normalised
    std::string host;  // without the brackets of an IPv6 address; may be empty (file URLs)
};

// No URL when the text is not an absolute URL (a scheme, then what the scheme needs).
std::optional<Url> parseUrl(std::string_view text);

// The reply to a GET of the URL as text: none when the text is not a URL, the
// fetch fails, the server answers with anything but success (2xx) or the reply
// is not UTF-8.
MaybeString textAtUrl(const String& url);

}  // namespace platform
