#include "platform/url.h"

#include "curl_url_parts.h"
#include "platform/url_loading.h"

namespace platform {

std::optional<Url> parseUrl(std::string_view text) {
    // curl_url reads C strings: an embedded NUL would cut the text short.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const CurlUrl url(curl_url());
    if (!url) return std::nullopt;
    const std::string copy(text);
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    auto whole = curlUrlPart(url.get(), CURLUPART_URL);
    if (!whole) return std::nullopt;
    std::string host = curlUrlPart(url.get(), CURLUPART_HOST).value_or("");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return Url{std::move(*whole), std::move(host)};
}

MaybeString textAtUrl(const String& url) {
    const auto parsed = parseUrl(toUtf8(url));
    if (!parsed) return std::nullopt;
    UrlRequest request;
    request.url = parsed->text;
    const auto reply = loadUrl(request);
    if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
    return fromUtf8(reply->body);
}

}  // namespace platform
