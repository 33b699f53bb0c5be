/*
 * Builds bubblewrap's argument list: the host's top-level system folders bound read-only and its
 * top-level links made again, fresh /proc, /dev and /tmp, then the confinement's readable files
 * and writable folders at their own paths. systemEntries reads the machine; bubblewrapCommand only
 * assembles text from what it is given.
 */
#include "confined/bubblewrap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace platform::confined {

std::vector<SystemEntry> systemEntries() {
    std::vector<SystemEntry> entries;
    for (const char* path : {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat status {};
        // Entries that do not exist are left out, as are those that are neither a link nor a
        // folder.
        if (lstat(path, &status) != 0) continue;
        if (S_ISLNK(status.st_mode)) {
            char target[PATH_MAX];
            // readlink does not terminate its text, so the length it returns bounds the copy; an
            // unreadable link is dropped.
            const ssize_t length = readlink(path, target, sizeof target);
            if (length > 0) entries.push_back({path, std::string(target, std::size_t(length))});
        } else if (S_ISDIR(status.st_mode)) {
            entries.push_back({path, {}});
        }
    }
    return entries;
}

std::vector<std::string> bubblewrapCommand(const std::string& bubblewrap,
                                           const std::vector<SystemEntry>& system,
                                           const Confinement& confinement,
                                           const std::vector<std::string>& programArguments) {
    std::vector<std::string> command{bubblewrap};
    for (const SystemEntry& entry : system) {
        if (entry.linkTarget.empty()) {
            command.insert(command.end(), {"--ro-bind", entry.path, entry.path});
        } else {
            command.insert(command.end(), {"--symlink", entry.linkTarget, entry.path});
        }
    }
    command.insert(command.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    for (const std::string& file : confinement.readable) {
        command.insert(command.end(), {"--ro-bind", file, file});
    }
    for (const std::string& folder : confinement.writable) {
        command.insert(command.end(), {"--bind", folder, folder});
    }
    // Every namespace of its own (network, PID, IPC...), a session of its
    // own so that it cannot reach the caller's terminal, and an end with the
    // caller: its PID namespace, with all that it started, ends with it.
    command.push_back("--unshare-all");
    // Placed after --unshare-all, --share-net gives back the network alone.
    if (confinement.network) command.push_back("--share-net");
    command.insert(command.end(), {"--new-session", "--die-with-parent", "--chdir", "/", "--"});
    // "--" ends bubblewrap's options, so the program's arguments are never read as its own.
    command.insert(command.end(), programArguments.begin(), programArguments.end());
    return command;
}

}  // namespace platform::confined
