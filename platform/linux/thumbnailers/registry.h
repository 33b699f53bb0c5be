#pragma once
// The thumbnailers that the desktop registers: the entries in the
// "thumbnailers" folder of the user's data folder and of each system data
// folder (XDG_DATA_HOME, XDG_DATA_DIRS), an earlier folder's entry hiding a
// later one of the same file name.
#include <optional>
#include <string>
#include <vector>

namespace platform::thumbnailers {

// The folders searched, most important first, as the environment says now.
std::vector<std::string> entryFolders();

struct Thumbnailer {
    std::string program;              // absolute path of the program to run
    std::vector<std::string> exec;    // the Exec line's words, fields not filled in
};

// The first registered thumbnailer for the MIME type whose program is
// installed; none when there is none.
std::optional<Thumbnailer> thumbnailerFor(const std::string& mimeType);

}  // namespace platform::thumbnailers
