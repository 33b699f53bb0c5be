/*
 * Builds the two parts of a trash entry: a numbered variant of a file's name for when the plain
 * name is taken, and the .trashinfo text, whose Path is percent-encoded byte by byte and whose
 * DeletionDate is formatted from the given time.
 */
#include "desktop/trash_entry.h"

#include <ctime>

namespace platform::desktop {
namespace {

// Every byte but the unreserved characters of URIs and "/" is escaped.
std::string percentEncoded(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
            c == '/') {
            encoded.push_back(c);
        } else {
            // Each escaped byte becomes two uppercase hex digits, high half first, so a space
            // (0x20) becomes "%20".
            encoded += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return encoded;
}

}  // namespace

std::string trashEntryName(const std::string& name, int attempt) {
    if (attempt <= 1) return name;
    const auto dot = name.rfind('.');
    // Requiring dot > 0 keeps a leading dot out of the extension: at attempt 2, ".bashrc" gives
    // ".bashrc.2" and "a.tar.gz" gives "a.tar.2.gz".
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    return stem + "." + std::to_string(attempt) + extension;
}

std::string trashInfo(const std::string& originalPath, const std::tm& deletedAt) {
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &deletedAt);
    return "[Trash Info]\nPath=" + percentEncoded(originalPath) + "\nDeletionDate=" + date + "\n";
}

}  // namespace platform::desktop
