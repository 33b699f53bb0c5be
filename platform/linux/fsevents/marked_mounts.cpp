#include "fsevents/marked_mounts.h"

#include <algorithm>
#include <sstream>

namespace platform::fsevents::backend {
namespace {

// The table escapes space, tab, newline and backslash as three octal digits.
std::string unescape(const std::string& field) {
    std::string result;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](std::size_t at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            result.push_back(static_cast<char>((field[i + 1] - '0') * 64 +
                                               (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            result.push_back(field[i]);
        }
    }
    return result;
}

bool isLocalBlockBacked(const MountEntry& entry) {
    static const char* const kImageTypes[] = {"squashfs", "iso9660", "erofs", "cramfs"};
    if (entry.type == "zfs") return true;
    if (entry.source.rfind("/dev/", 0) != 0) return false;
    if (entry.type.rfind("fuse", 0) == 0) return false;
    return std::none_of(std::begin(kImageTypes), std::end(kImageTypes),
                        [&](const char* type) { return entry.type == type; });
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options)) continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        if (field != "-" || !(fields >> type >> source)) continue;
        entries.push_back(
            MountEntry{device, unescape(root), unescape(mountPoint), type, unescape(source)});
    }
    return entries;
}

std::vector<MountEntry> mountsToWatch(const std::vector<MountEntry>& entries) {
    std::vector<MountEntry> chosen;
    for (const MountEntry& entry : entries) {
        if (!isLocalBlockBacked(entry)) continue;
        const auto same = std::find_if(chosen.begin(), chosen.end(), [&](const MountEntry& kept) {
            return kept.device == entry.device;
        });
        if (same == chosen.end()) {
            chosen.push_back(entry);
        } else if (same->root != "/" && entry.root == "/") {
            *same = entry;
        }
    }
    return chosen;
}

}  // namespace platform::fsevents::backend
