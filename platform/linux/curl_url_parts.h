#pragma once
// libcurl's URL parser, owned: the parsed URL and the parts read from it.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace platform {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One part of a parsed URL; none when the URL has no such part (or, with
// CURLU_URLDECODE among the flags, when it cannot be decoded).
inline std::optional<std::string> curlUrlPart(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return std::nullopt;
    const std::unique_ptr<char, decltype(&curl_free)> owned(raw, &curl_free);
    return std::string(raw);
}

}  // namespace platform
