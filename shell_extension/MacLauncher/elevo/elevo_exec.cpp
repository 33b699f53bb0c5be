#include "elevo_exec.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Kept apart so that nothing of the caller's frame lives across vfork, whose
// child borrows that frame until it has replaced itself.
pid_t startChild(char* const* arguments) {
    const pid_t child = vfork();
    if (child == 0) {
        execv(arguments[0], arguments);
        _exit(127);
    }
    return child;
}

}  // namespace

void elevo_exec(const std::vector<std::string>& vector) {
    std::vector<char*> arguments;
    arguments.reserve(vector.size() + 1);
    for (const std::string& entry : vector) arguments.push_back(const_cast<char*>(entry.c_str()));
    arguments.push_back(nullptr);

    if (startChild(arguments.data()) < 0) std::exit(1);
    while (wait(nullptr) < 0 && errno == EINTR) {
    }
}
