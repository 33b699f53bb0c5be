#include "inotify/limits.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform::inotify {
namespace {

// "name = value" of a kernel setting; the value is "unknown" where it cannot be read.
std::string setting(const std::string& name, const std::string& file) {
    std::ifstream in(file);
    std::string value;
    if (!(in >> value)) value = "unknown";
    return name + " = " + value;
}

// The machine's limit of a kind ("watches", "instances") and the user
// namespace's: inside a namespace the lower of the two counts.
std::string limitsOf(const std::string& kind) {
    return "(" + setting("fs.inotify.max_user_" + kind, "/proc/sys/fs/inotify/max_user_" + kind) +
           ", " + setting("user.max_inotify_" + kind, "/proc/sys/user/max_inotify_" + kind) + ")";
}

}  // namespace

std::string watchRefusal(int error) {
    if (error == ENOSPC) return "the user's inotify watch limit is reached " + limitsOf("watches");
    if (error == ENOMEM) return "the kernel has no memory for another inotify watch";
    return std::strerror(error);
}

std::string instanceRefusal(int error) {
    if (error == EMFILE) {
        return "the user's inotify instance limit or the process's descriptor limit is reached " +
               limitsOf("instances");
    }
    if (error == ENFILE) return "the system's open file limit is reached";
    return std::strerror(error);
}

std::string overflowReason() {
    return "the inotify event queue overflowed (" +
           setting("fs.inotify.max_queued_events", "/proc/sys/fs/inotify/max_queued_events") + ")";
}

}  // namespace platform::inotify
