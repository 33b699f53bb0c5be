/*
 * Locates the server's files in the user's Application Support/Mistrane folder and reads its port
 * file. A stat stamp of that file lets callers notice when it has been rewritten, and its text is
 * checked to look like a port number.
 */
#include "ServerFiles.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/regular_file.h"
#include "platform/string.h"

namespace mistrane {
namespace {

// Far more than any port number; a bigger file is not the server's.
constexpr std::size_t longestPortFile = 4096;

std::string homeFolder() {
    // HOME is used when set and non-empty, else the password database entry; with neither the
    // result is empty, and paths then start at /Library.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr) return user->pw_dir;
    return {};
}

}  // namespace

std::string serverFilePath(const char* name) {
    return homeFolder() + "/Library/Application Support/Mistrane/" + name;
}

bool serverDriveExists() { return platform::regularFileExists(serverFilePath("drive")); }

std::optional<FileStamp> serverPortFileStamp() {
    struct stat status{};
    if (::stat(serverFilePath("port").c_str(), &status) != 0) return std::nullopt;
    constexpr std::int64_t billion = 1000000000;
    // Device, inode, size and both times in nanoseconds: 5 s and 250 ns give 5000000250.
    return FileStamp{static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size),
                     status.st_mtim.tv_sec * billion + status.st_mtim.tv_nsec,
                     status.st_ctim.tv_sec * billion + status.st_ctim.tv_nsec};
}

std::optional<std::string> readServerPortFile() {
    auto text = platform::readRegularFile(serverFilePath("port"), longestPortFile);
    // Text that fails the UTF-8 conversion is treated as unreadable.
    if (!text || !platform::fromUtf8(*text)) return std::nullopt;
    return text;
}

bool isPortText(const std::string& text) {
    // Accepts one to five ASCII digits; only the length is checked, so "99999" passes as well.
    return !text.empty() && text.size() <= 5 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace mistrane
