/*
 * Reads the PRETTY_HOSTNAME value from /etc/machine-info text and undoes the shell-style quoting
 * that the file allows.
 */
#include "desktop/machine_info.h"

#include <sstream>

namespace platform::desktop {
namespace {

// Shell quoting as the file allows it: double or single quotes, and
// backslash escapes outside single quotes.
std::string unquoted(std::string_view value) {
    std::string result;
    char quote = 0;
    // Example: "Ann's PC" in double quotes opens a double quote, keeps the apostrophe as a plain
    // character because a quote is already open, and yields Ann's PC.
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                result.push_back(c);
        } else if (c == '\\' && i + 1 < value.size()) {
            result.push_back(value[++i]);
        } else if (c == '"' || (c == '\'' && !quote)) {
            quote = quote == c ? 0 : c;
        } else {
            result.push_back(c);
        }
    }
    return result;
}

}  // namespace

std::optional<std::string> prettyHostName(std::string_view machineInfo) {
    static constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    std::optional<std::string> name;
    std::istringstream lines{std::string(machineInfo)};
    std::string line;
    // Every matching line is read, so the last assignment wins, and a later empty one clears an
    // earlier name.
    while (std::getline(lines, line)) {
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        std::string value = unquoted(std::string_view(line).substr(kKey.size()));
        name = value.empty() ? std::nullopt : std::optional(std::move(value));
    }
    return name;
}

}  // namespace platform::desktop
