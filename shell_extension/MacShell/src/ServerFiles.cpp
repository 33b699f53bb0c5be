#include "ServerFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/string.h"

namespace mistrane {
namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr) return user->pw_dir;
    return {};
}

}  // namespace

std::string serverFilePath(const char* name) {
    return homeFolder() + "/Library/Application Support/Mistrane/" + name;
}

bool serverDriveExists() {
    std::error_code error;
    return std::filesystem::exists(serverFilePath("drive"), error);
}

std::optional<std::string> readServerPortFile() {
    std::ifstream file(serverFilePath("port"), std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !platform::fromUtf8(text)) return std::nullopt;
    return text;
}

bool isPortText(const std::string& text) {
    return !text.empty() && text.size() <= 5 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace mistrane
