/*
 * Builds the request body: each path is percent-escaped byte by byte, the paths are joined as
 * "path=" fields, and the action is put in front.
 */
#include "RequestBody.h"

namespace mistrane {
namespace {

bool keptAsIs(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-_.!~*'()/?:@$,").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string escapePath(std::string_view utf8Path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(utf8Path.size());
    for (const char byte : utf8Path) {
        const auto c = static_cast<unsigned char>(byte);
        if (keptAsIs(c)) {
            escaped += byte;
        } else {
            escaped += '%';
            // High nibble first, in uppercase: a space (0x20) becomes "%20", and the UTF-8 byte
            // 0xC3 becomes "%C3".
            escaped += hex[c >> 4];
            escaped += hex[c & 0x0F];
        }
    }
    return escaped;
}

std::string pathFields(const std::vector<std::string>& utf8Paths) {
    std::string fields;
    for (const std::string& path : utf8Paths) {
        // ["/a b", "/c"] gives "path=/a%20b&path=/c".
        if (!fields.empty()) fields += '&';
        fields += "path=";
        fields += escapePath(path);
    }
    return fields;
}

std::string requestBody(std::string_view action, std::string_view fields) {
    // The action is inserted unescaped.
    std::string body = "action=";
    body += action;
    body += '&';
    body += fields;
    return body;
}

}  // namespace mistrane
