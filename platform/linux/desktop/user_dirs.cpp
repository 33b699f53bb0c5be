/*
 * Reads user-dirs.dirs line by line, skipping blank lines and '#' comments, and splits each line
 * at its first '='. Each value is unquoted and kept only when it is absolute or starts with a
 * whole $HOME component, which is replaced by the given home folder. A later line for the same
 * name overwrites an earlier one.
 */
#include "desktop/user_dirs.h"

#include <sstream>

namespace platform::desktop {
namespace {

// Inside the double quotes a backslash takes the next character as it is.
bool unquote(std::string_view quoted, std::string& value) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
    quoted = quoted.substr(1, quoted.size() - 2);
    value.clear();
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        // A lone backslash at the very end is kept as it is, because the escape applies only when
        // a character follows it.
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        value.push_back(quoted[i]);
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::map<std::string, std::string> parseUserDirs(std::string_view text, const std::string& home) {
    std::map<std::string, std::string> dirs;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view entry = trimmed(line);
        if (entry.empty() || entry.front() == '#') continue;
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        std::string value;
        if (!unquote(trimmed(entry.substr(equals + 1)), value)) continue;
        static constexpr std::string_view kHome = "$HOME";
        // The prefix counts only as a whole component: "$HOME/Music" becomes home + "/Music",
        // while "$HOMEDIR" falls to the next test and is dropped as relative.
        if (value.compare(0, kHome.size(), kHome) == 0 &&
            (value.size() == kHome.size() || value[kHome.size()] == '/')) {
            value = home + value.substr(kHome.size());
        } else if (value.empty() || value.front() != '/') {
            continue;
        }
        // "$HOME/" names the home folder itself.
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // Spaces between the name and '=' stay part of the key, so "X =..." is stored under "X ".
        dirs[std::string(entry.substr(0, equals))] = value;
    }
    return dirs;
}

}  // namespace platform::desktop
