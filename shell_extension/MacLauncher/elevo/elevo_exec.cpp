#include "elevo_exec.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/argument_vector.h"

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
    std::vector<std::string> texts = vector;
    const auto arguments = platform::argumentVector(texts);

    if (startChild(arguments.data()) < 0) std::exit(1);
    while (wait(nullptr) < 0 && errno == EINTR) {
    }
}
