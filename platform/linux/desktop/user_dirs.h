#pragma once
// The XDG user-dirs file (user-dirs.dirs): shell-style assignments such as
// XDG_DESKTOP_DIR="$HOME/Desktop", each an absolute path or one relative to
// the home folder.
#include <map>
#include <string>
#include <string_view>

namespace platform::desktop {

// Variable name to absolute path; lines of any other form are left out.
std::map<std::string, std::string> parseUserDirs(std::string_view text, const std::string& home);

}  // namespace platform::desktop
