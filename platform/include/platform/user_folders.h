#pragma once
// The user's standard folders, by the platform's directory codes.
#include <vector>

#include "platform/string.h"

namespace platform::user_folders {

// Directory codes (the values are the platform's and cross from Java as they
// are); a code not listed here names no folder of the user.
enum Code : int {
    kDocuments = 9,
    kDesktop = 12,
    kCaches = 13,
    kApplicationSupport = 14,
    kDownloads = 15,
    kMovies = 17,
    kMusic = 18,
    kPictures = 19,
    kPublic = 21,
    kTrash = 102,
};

// The user's home folder.
String homeDirectory();

// The user's folders for the code, absolute; empty when the user has none.
std::vector<String> userDirectoryPaths(int code);

}  // namespace platform::user_folders
