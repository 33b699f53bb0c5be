#pragma once
// The command line that runs a helper program under bubblewrap, as the GNOME
// desktop confines its thumbnailers: the system read-only, of the user's files
// only those named, one private folder to write, no network, a PID namespace
// of its own (nothing it starts outlives it) and an end with its parent.
#include <string>
#include <vector>

namespace platform::confined {

struct Confinement {
    std::vector<std::string> readable;  // files the program may read
    std::vector<std::string> writable;  // folders the program may write
    // The caller's network, for a program that must resolve names: bubblewrap
    // cannot give name resolution without it.
    bool network = false;
};

// A top-level entry of the root folder that the system's programs need:
// a folder, bound read-only, or a link (Debian's /lib -> usr/lib), made again.
struct SystemEntry {
    std::string path;
    std::string linkTarget;  // empty for a folder
};

// The system's entries as this machine has them (/usr, /etc, /bin, /lib...).
std::vector<SystemEntry> systemEntries();

// bubblewrap's arguments, its own path first, then the program's.
std::vector<std::string> bubblewrapCommand(const std::string& bubblewrap,
                                           const std::vector<SystemEntry>& system,
                                           const Confinement& confinement,
                                           const std::vector<std::string>& programArguments);

}  // namespace platform::confined
