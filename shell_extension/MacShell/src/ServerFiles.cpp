#include "ServerFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/regular_file.h"
#include "platform/string.h"

namespace mistrane {
namespace {

// Far more than any port number; a bigger file is not the server's.
constexpr std::size_t longestPortFile = 4096;

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr) return user->pw_dir;
    return {};
}

}  // namespace

std::string serverFilePath(const char* name) {
    return homeFolder() + "/Library/Application Support/Mistrane/" + name;
}

bool serverDriveExists() { return platform::regularFileExists(serverFilePath("drive")); }

std::optional<std::string> readServerPortFile() {
    auto text = platform::readRegularFile(serverFilePath("port"), longestPortFile);
    if (!text || !platform::fromUtf8(*text)) return std::nullopt;
    return text;
}

bool isPortText(const std::string& text) {
    return !text.empty() && text.size() <= 5 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace mistrane
