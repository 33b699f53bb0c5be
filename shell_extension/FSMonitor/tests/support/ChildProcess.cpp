/*
 * Starts a program with fork and execve and sends its standard output and error into a pipe, which
 * a collector thread drains into a string guarded by a mutex. The constructor builds argv and envp
 * before forking and then starts the collector. waitFor polls waitpid without blocking, records
 * the wait status and joins the collector so the output is complete. The destructor kills and
 * reaps a child whose status was never recorded, then joins the collector if waitFor has not
 * already.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fsmonitor::testing {

// Kept behind a pointer so the collector thread has a stable address to append to; status stays
// empty until waitFor has reaped the child.
struct ChildProcess::State {
    pid_t pid = -1;
    std::optional<int> status;
    mutable std::mutex outputLock;
    std::string output;
    std::thread collector;
};

ChildProcess::ChildProcess(const Options& options) : state_(std::make_unique<State>()) {
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> argumentText{options.program};
    argumentText.insert(argumentText.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentText) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentText;
    // The child gets the caller's whole environment with the option entries appended after it, so
    // a name given in both appears twice.
    for (char** entry = environ; *entry; ++entry) environmentText.emplace_back(*entry);
    environmentText.insert(environmentText.end(), options.environment.begin(),
                           options.environment.end());
    std::vector<char*> envp;
    for (auto& text : environmentText) envp.push_back(text.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of the executed program; dup2 hands the write end to standard
    // output and error without that flag, so only those two copies stay open across execve.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        if (options.runAs) {
            const uid_t user = *options.runAs;
            // Supplementary groups go first and the group before the user, because the other calls
            // fail once setuid has dropped root; exit 126 marks a failed drop, 127 a failed
            // execve.
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its copy of the write end, or read would never see end of file.
    close(pipeEnds[1]);
    state_->pid = pid;
    state_->collector = std::thread([state = state_.get(), fd = pipeEnds[0]] {
        char chunk[4096];
        for (;;) {
            const ssize_t count = read(fd, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            // Zero means end of file, once every holder of the write end has closed it; any other
            // error also ends the loop.
            if (count <= 0) break;
            std::lock_guard lock(state->outputLock);
            state->output.append(chunk, static_cast<std::size_t>(count));
        }
        close(fd);
    });
}

ChildProcess::~ChildProcess() {
    if (!state_->status) {
        kill(state_->pid, SIGKILL);
        int status = 0;
        while (waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The pipe ends when the child and anything it started have closed it.
    if (state_->collector.joinable()) state_->collector.join();
}

pid_t ChildProcess::pid() const { return state_->pid; }

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reaping happens only here, so once a status is recorded, later calls return it without
    // calling waitpid again.
    while (!state_->status) {
        int status = 0;
        const pid_t done = waitpid(state_->pid, &status, WNOHANG);
        if (done == state_->pid) {
            state_->status = status;
            // The child's end of the pipe is closed: collect the rest of its output.
            state_->collector.join();
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return state_->status;
}

std::string ChildProcess::output() const {
    std::lock_guard lock(state_->outputLock);
    return state_->output;
}

}  // namespace fsmonitor::testing
