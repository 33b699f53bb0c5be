/*
 * Resolves the user's standard folders. Home comes from an absolute $HOME, else from the user
 * database, else "/". Cache, data and trash come from XDG base variables with home-relative
 * defaults, and the other folders come from user-dirs.dirs in the config folder, else a home
 * subfolder. Nothing is cached: each call reads the environment and the file again.
 */
#include "platform/user_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "desktop/paths.h"
#include "desktop/read_file.h"
#include "desktop/user_dirs.h"
#include "desktop/user_record.h"

namespace platform::user_folders {
namespace {

std::string homePath() {
    // secure_getenv gives null in a secure-execution process such as a set-user-ID one, so in that
    // case the database's home is used.
    if (const char* home = secure_getenv("HOME"); home && home[0] == '/') return home;
    const auto user = desktop::userRecord(getuid());
    return user && !user->home.empty() ? user->home : "/";
}

// An XDG base folder: the variable's absolute path, else its home-relative default.
std::string baseFolder(const char* variable, const std::string& homeRelative) {
    if (const char* value = secure_getenv(variable); value && value[0] == '/') return value;
    return homePath() + "/" + homeRelative;
}

// A folder of user-dirs.dirs, else its home-relative default.
std::string userDir(const char* key, const std::string& defaultName) {
    const std::string home = homePath();
    const auto text =
        desktop::readFile(baseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    // When readFile yields no text, the map is empty and every key falls back to its default name.
    const auto dirs = desktop::parseUserDirs(text.value_or(""), home);
    const auto found = dirs.find(key);
    return found != dirs.end() ? found->second : home + "/" + defaultName;
}

std::string folderPath(int code) {
    switch (code) {
        case kDocuments:
            return userDir("XDG_DOCUMENTS_DIR", "Documents");
        case kDesktop:
            return userDir("XDG_DESKTOP_DIR", "Desktop");
        case kCaches:
            return baseFolder("XDG_CACHE_HOME", ".cache");
        case kApplicationSupport:
            return baseFolder("XDG_DATA_HOME", ".local/share");
        case kDownloads:
            return userDir("XDG_DOWNLOAD_DIR", "Downloads");
        case kMovies:
            return userDir("XDG_VIDEOS_DIR", "Videos");
        case kMusic:
            return userDir("XDG_MUSIC_DIR", "Music");
        case kPictures:
            return userDir("XDG_PICTURES_DIR", "Pictures");
        case kPublic:
            return userDir("XDG_PUBLICSHARE_DIR", "Public");
        case kTrash:
            // The trash is the Trash folder under the XDG data folder; trash.cpp uses this as the
            // home trash.
            return baseFolder("XDG_DATA_HOME", ".local/share") + "/Trash";
        // An unknown code gives an empty path, which userDirectoryPaths turns into an empty list.
        default:
            return {};
    }
}

}  // namespace

String homeDirectory() { return fromUtf8Lenient(homePath()); }

std::vector<String> userDirectoryPaths(int code) {
    const std::string path = folderPath(code);
    if (path.empty()) return {};
    return {fromUtf8Lenient(path)};
}

}  // namespace platform::user_folders
