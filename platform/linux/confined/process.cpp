#include "confined/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/argument_vector.h"
#include "platform/log.h"

extern char** environ;

namespace platform::confined {
namespace {

using Clock = std::chrono::steady_clock;

// The caller's environment without what would load code of the caller's
// choosing (a sanitizer runtime, say) into the thumbnailer.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable = *entry;
        if (variable.starts_with("LD_PRELOAD=") || variable.starts_with("LD_AUDIT=")) continue;
        variables.emplace_back(variable);
    }
    return variables;
}

// Between fork and exec only async-signal-safe calls: the caller may be a
// multi-threaded virtual machine.
[[noreturn]] void execChild(const char* program, char* const arguments[],
                            char* const environment[], int devNull, rlim_t addressSpace) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP) signal(number, SIG_DFL);
    }
    setpgid(0, 0);
    const rlimit limit{addressSpace, addressSpace};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    if (dup2(devNull, STDIN_FILENO) < 0 || dup2(devNull, STDOUT_FILENO) < 0 ||
        dup2(devNull, STDERR_FILENO) < 0) {
        _exit(127);
    }
    syscall(SYS_close_range, 3u, ~0u, 0u);
    execve(program, arguments, environment);
    _exit(127);
}

// Waits until the child ends or the deadline passes; true when it ended
// (it is not reaped yet, so its process group stays ours to signal).
bool endsBefore(pid_t pid, Clock::time_point deadline) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            if (pidfd >= 0) close(pidfd);
            return true;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left));
        } else {
            // Kernels without process descriptors: look again shortly.
            usleep(static_cast<useconds_t>(std::min<long long>(left, 10) * 1000));
        }
    }
}

Outcome run(const std::string& program, const std::vector<std::string>& arguments,
            const Limits& limits) {
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = childEnvironment();
    const std::vector<char*> argv = argumentVector(argumentTexts);
    const std::vector<char*> envp = argumentVector(environmentTexts);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return Outcome::failed;

    const auto deadline = Clock::now() + limits.time;
    const pid_t pid = fork();
    if (pid == 0) execChild(program.c_str(), argv.data(), envp.data(), devNull, limits.addressSpace);
    close(devNull);
    if (pid < 0) return Outcome::failed;
    // Also set here, so that the group exists before the child runs a line.
    setpgid(pid, pid);

    const bool ended = endsBefore(pid, deadline);
    // The child is not reaped yet, so its pid still names this group.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) return Outcome::timedOut;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::succeeded : Outcome::failed;
}

// Whether bubblewrap runs on this machine (a container may forbid its
// namespaces): tried once per program, and said once when it does not.
bool bubblewrapRuns(const char* bubblewrap) {
    static std::mutex lock;
    static auto* known = new std::map<std::string, bool>;
    const std::lock_guard hold(lock);
    const auto found = known->find(bubblewrap);
    if (found != known->end()) return found->second;
    const bool runs =
        access(bubblewrap, X_OK) == 0 &&
        run(bubblewrap, bubblewrapCommand(bubblewrap, systemEntries(), {}, {"/bin/true"}),
            Limits{std::chrono::seconds(10), RLIM_INFINITY, nullptr}) == Outcome::succeeded;
    if (!runs) {
        log(std::string("Bubblewrap (") + bubblewrap +
            ") cannot run here, so helper programs run under plain limits only");
    }
    known->emplace(bubblewrap, runs);
    return runs;
}

}  // namespace

Outcome runConfined(const std::string& program, const std::vector<std::string>& arguments,
                    const Confinement& confinement, const Limits& limits) {
    if (!limits.bubblewrap || !bubblewrapRuns(limits.bubblewrap)) {
        return run(program, arguments, limits);
    }
    std::vector<std::string> command = arguments;
    if (command.empty()) return Outcome::failed;
    command.front() = program;
    Confinement box = confinement;
    box.readable.push_back(program);
    return run(limits.bubblewrap,
               bubblewrapCommand(limits.bubblewrap, systemEntries(), box, command), limits);
}

}  // namespace platform::confined
