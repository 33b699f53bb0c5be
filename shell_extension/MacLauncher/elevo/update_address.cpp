#include "update_address.h"

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~").find(c) != std::string_view::npos;
}

bool isSubDelimiter(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether the text is a URL as a strict parser reads it (RFC 3986): only
// unreserved and reserved characters and "%" escapes with two hexadecimal
// digits; in the query and the fragment "[" and "]" have no place, and a
// fragment holds no second "#".
bool isValidUrlText(std::string_view text) {
    enum class Part { beforeQuery, query, fragment } part = Part::beforeQuery;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '%') {
            if (at + 2 >= text.size() || !isHexDigit(text[at + 1]) || !isHexDigit(text[at + 2])) {
                return false;
            }
            at += 2;
        } else if (c == '#') {
            if (part == Part::fragment) return false;
            part = Part::fragment;
        } else if (c == '?' && part == Part::beforeQuery) {
            part = Part::query;
        } else if (c == '[' || c == ']') {
            if (part != Part::beforeQuery) return false;
        } else if (!isUnreserved(c) && !isSubDelimiter(c) &&
                   std::string_view(":/?@").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> updateAddress(std::string_view baseAddress, std::string_view version) {
    std::string address =
        std::string(baseAddress) +
        "/api/verify_client_release?flavor=tarni&platform=Mac&version=" + std::string(version);
    if (!isValidUrlText(address)) return std::nullopt;
    return address;
}
