/*
 * Turns text into a Url after a character-level check, lets curl normalise absolute URLs and
 * report their host, and fetches the text a URL names. parseUrl runs isWellFormed and schemeOf
 * before curl, so text that curl rejects still yields a Url holding the text as written. textAtUrl
 * reads file URLs through localPath and readRegularFile, and http or https URLs through loadUrl;
 * any other scheme, and any failure, gives no value.
 */
#include "platform/url.h"

#include <algorithm>
#include <cctype>

#include "curl_url_parts.h"
#include "platform/regular_file.h"
#include "platform/url_loading.h"

namespace platform {
namespace {

// Accepts only letters, digits and the listed marks, so a space or a non-ASCII byte makes the text
// fail unless it is percent-encoded.
bool isUrlCharacter(unsigned char c) {
    static constexpr std::string_view kMarks = "-._~:/?#[]@!$&'()*+,;=%";
    return std::isalnum(c) || kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isWellFormed(std::string_view text) {
    // Empty text fails, and so does text with a second '#', before the characters are scanned.
    if (text.empty() || std::ranges::count(text, '#') > 1) return false;
    if (!std::ranges::all_of(text, [](char c) { return isUrlCharacter(c); })) return false;
    // Each '%' needs two hex digits after it. "a%2F" passes; "a%2" fails because at + 2 equals the
    // size; "%zz" fails on the digit check.
    for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        if (at + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[at + 2]))) {
            return false;
        }
    }
    return true;
}

// "scheme:" at the front, in lower case; empty for a relative reference.
std::string schemeOf(std::string_view text) {
    const size_t colon = text.find(':');
    // With no colon, a colon at the front, or a first character that is not a letter, the text
    // counts as relative. "/a:b" therefore gives an empty scheme.
    if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return {};
    }
    std::string scheme(text.substr(0, colon));
    for (char& c : scheme) {
        const auto letter = static_cast<unsigned char>(c);
        // Any other character in front of the colon means there is no scheme, so "ab/c:d" gives an
        // empty scheme.
        if (!std::isalnum(letter) && c != '+' && c != '-' && c != '.') return {};
        // Lower case lets "HTTPS:" match the "https" comparisons in textAtUrl.
        c = static_cast<char>(std::tolower(letter));
    }
    return scheme;
}

// The file a file URL names, if it names one on this machine.
std::optional<std::string> localPath(const std::string& url) {
    // Flags 0, so only schemes curl supports parse here.
    const CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* raw = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_PATH, &raw, CURLU_URLDECODE) != CURLUE_OK) {
        return std::nullopt;
    }
    // Frees curl's string when the function returns, which is after the copy below.
    const std::unique_ptr<char, decltype(&curl_free)> owned(raw, &curl_free);
    return std::string(raw);
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
    if (!isWellFormed(text)) return std::nullopt;
    // The host stays empty unless curl parses the URL and reports one.
    Url url{std::string(text), {}, schemeOf(text)};
    const CurlUrl parsed(curl_url());
    // Absolute URLs that curl understands come back normalised, with their
    // host; others (mailto:x@y, relative references) stay as written.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.text.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return url;
    }
    auto whole = curlUrlPart(parsed.get(), CURLUPART_URL);
    if (!whole) return url;
    url.text = std::move(*whole);
    url.host = curlUrlPart(parsed.get(), CURLUPART_HOST).value_or("");
    // curl reports IPv6 hosts in brackets; "[::1]" is stored as "::1".
    if (url.host.size() >= 2 && url.host.front() == '[' && url.host.back() == ']') {
        url.host = url.host.substr(1, url.host.size() - 2);
    }
    return url;
}

MaybeString textAtUrl(const String& url) {
    const auto parsed = parseUrl(toUtf8(url));
    if (!parsed) return std::nullopt;
    if (parsed->scheme == "file") {
        const auto path = localPath(parsed->text);
        if (!path) return std::nullopt;
        // Read without blocking, so that a FIFO or a device in its place holds nobody up.
        const auto bytes = readRegularFile(*path, kDefaultMaxReplyBytes);
        if (!bytes) return std::nullopt;
        return fromUtf8(*bytes);
    }
    // Only http and https reach loadUrl; "ftp:" or "mailto:" give nothing.
    if (parsed->scheme != "http" && parsed->scheme != "https") return std::nullopt;
    UrlRequest request;
    request.url = parsed->text;
    const auto reply = loadUrl(request);
    // A status outside 200–299, such as 404, gives no text even though a body arrived.
    if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
    return fromUtf8(reply->body);
}

}  // namespace platform
