#include "proxy_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "curl_url_parts.h"

namespace platform {
namespace {

struct Endpoint {
    MaybeString host;
    std::optional<int> port;
};

// "[scheme://][user[:password]@]host[:port][/path]"; an IPv6 host keeps its
// brackets, so that "host:port" stays readable.
Endpoint parseEndpoint(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return {};
    std::string url(text);
    if (url.find("://") == std::string::npos) url.insert(0, "http://");
    const CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return {};
    }
    Endpoint endpoint;
    if (auto host = curlUrlPart(parsed.get(), CURLUPART_HOST); host && !host->empty()) {
        endpoint.host = fromUtf8Lenient(*host);
    }
    // curl refuses ports that are not numbers from 0 to 65535; 0 names no port.
    if (auto port = curlUrlPart(parsed.get(), CURLUPART_PORT)) {
        const int number = std::stoi(*port);
        if (number > 0) endpoint.port = number;
    }
    return endpoint;
}

std::string_view trim(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

ManualProxy parseProxyVariable(const char* value) {
    if (!value || !*value) return {};
    const Endpoint endpoint = parseEndpoint(trim(value));
    return ManualProxy{.enabled = true, .host = endpoint.host, .port = endpoint.port};
}

std::vector<ScriptProxy> parsePacResult(std::string_view result) {
    static constexpr std::array<std::string_view, 6> kProxyKinds = {"PROXY", "HTTP",   "HTTPS",
                                                                    "SOCKS", "SOCKS4", "SOCKS5"};
    std::vector<ScriptProxy> proxies;
    while (!result.empty()) {
        const size_t end = std::min(result.find(';'), result.size());
        const std::string_view clause = trim(result.substr(0, end));
        result.remove_prefix(std::min(end + 1, result.size()));
        const size_t space = clause.find_first_of(" \t");
        const std::string_view kind = clause.substr(0, space);
        if (equalsIgnoringCase(kind, "DIRECT")) {
            proxies.push_back(ScriptProxy{});
            continue;
        }
        const bool isProxy = std::ranges::any_of(
            kProxyKinds, [&](std::string_view known) { return equalsIgnoringCase(kind, known); });
        if (!isProxy || space == std::string_view::npos) continue;
        const Endpoint endpoint = parseEndpoint(trim(clause.substr(space)));
        ScriptProxy proxy;
        proxy.host = endpoint.host;
        proxy.port = endpoint.port;
        proxies.push_back(std::move(proxy));
    }
    return proxies;
}

}  // namespace platform
