#include "elevo_exec.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/argument_vector.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace {

// The tool's own environment, with the added entries in place of any of the
// same name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& added) {
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        bool replaced = false;
        for (const auto& addition : added) replaced |= nameOf(addition) == nameOf(*entry);
        if (!replaced) entries.emplace_back(*entry);
    }
    entries.insert(entries.end(), added.begin(), added.end());
    return entries;
}

// Kept apart so that nothing of the caller's frame lives across vfork, whose
// child borrows that frame until it has replaced itself.
pid_t startChild(char* const* arguments, char* const* environment, int devNull, int output) {
    const pid_t child = vfork();
    if (child == 0) {
        if (dup2(devNull, STDIN_FILENO) >= 0 && dup2(output, STDOUT_FILENO) >= 0 &&
            dup2(devNull, STDERR_FILENO) >= 0) {
            execve(arguments[0], arguments, environment);
        }
        _exit(127);
    }
    return child;
}

// Starts the program with its output into `output` (/dev/null when -1).
void start(const std::vector<std::string>& vector, const std::vector<std::string>& environment,
           int output) {
    std::vector<std::string> texts = vector;
    auto environmentTexts = mergedEnvironment(environment);
    const auto arguments = platform::argumentVector(texts);
    const auto environmentVector = platform::argumentVector(environmentTexts);
    const platform::UniqueFd devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (startChild(arguments.data(), environmentVector.data(), devNull.get(),
                   output >= 0 ? output : devNull.get()) < 0) {
        std::exit(1);
    }
}

void waitForChild() {
    while (wait(nullptr) < 0 && errno == EINTR) {
    }
}

}  // namespace

void elevo_exec(const std::vector<std::string>& vector,
                const std::vector<std::string>& environment) {
    start(vector, environment, -1);
    waitForChild();
}

std::optional<std::string> elevo_read(const std::vector<std::string>& vector, std::size_t limit) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    platform::UniqueFd reader(ends[0]);
    {
        const platform::UniqueFd writer(ends[1]);
        start(vector, {}, writer.get());
    }
    // Read to the end whatever the length, so that the program never waits
    // on a full pipe.
    std::string output;
    bool tooLong = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(reader.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (output.size() + static_cast<std::size_t>(n) > limit) tooLong = true;
        if (!tooLong) output.append(buffer, static_cast<std::size_t>(n));
    }
    waitForChild();
    if (tooLong) return std::nullopt;
    return output;
}
