#include "inotify/limits.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform::inotify {
namespace {

// "name = value" of a kernel setting; the value is "unknown" where it cannot be read.
std::string setting(const char* name, const char* file) {
    std::ifstream in(file);
    std::string value;
    if (!(in >> value)) value = "unknown";
    return std::string(name) + " = " + value;
}

}  // namespace

std::string watchRefusal(int error) {
    if (error == ENOSPC) {
        // Inside a user namespace the lower of the two counts.
        return "the user's inotify watch limit is reached (" +
               setting("fs.inotify.max_user_watches", "/proc/sys/fs/inotify/max_user_watches") +
               ", " + setting("user.max_inotify_watches", "/proc/sys/user/max_inotify_watches") +
               ")";
    }
    if (error == ENOMEM) return "the kernel has no memory for another inotify watch";
    return std::strerror(error);
}

std::string instanceRefusal(int error) {
    if (error == EMFILE) {
        return "the user's inotify instance limit or the process's descriptor limit is reached (" +
               setting("fs.inotify.max_user_instances", "/proc/sys/fs/inotify/max_user_instances") +
               ", " + setting("user.max_inotify_instances", "/proc/sys/user/max_inotify_instances") +
               ")";
    }
    if (error == ENFILE) return "the system's open file limit is reached";
    return std::strerror(error);
}

std::string overflowReason() {
    return "the inotify event queue overflowed (" +
           setting("fs.inotify.max_queued_events", "/proc/sys/fs/inotify/max_queued_events") + ")";
}

}  // namespace platform::inotify
