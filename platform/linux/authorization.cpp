#include "platform/authorization.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "detached_spawn.h"
#include "polkit_authority.h"

extern char** environ;

namespace platform {
namespace {

// Runs a program as root once polkit has allowed it. By absolute path: a
// search path is the caller's to change.
constexpr char kPkexec[] = "/usr/bin/pkexec";
// The command name of pkexec's process until it replaces itself by the program.
constexpr char kPkexecName[] = "pkexec";

// pkexec only learns of a missing program after the administrator's consent;
// it is refused here, before anybody is asked.
int checkExecutable(const char* program) {
    struct stat info {};
    if (stat(program, &info) != 0) return errno;
    if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return EACCES;
    return 0;
}

std::string commandName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// pkexec marks every descriptor above 2 close-on-exec, so the pipe's end is
// read once pkexec is either replacing itself by the program (allowed) or
// ending (refused). The kernel closes those descriptors before it renames the
// process, and a refusing pkexec closes them before it ends, so the outcome is
// awaited: a new name, or pkexec's end (left unreaped for the caller).
bool pkexecStartedProgram(pid_t pid, int noticeEnd) {
    char byte = 0;
    ssize_t got = 0;
    while ((got = read(noticeEnd, &byte, 1)) != 0) {
        if (got < 0 && errno != EINTR) break;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::string name = commandName(pid);
        if (!name.empty() && name != kPkexecName) return true;
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == pid) {
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Through pkexec, which asks polkit for the same action again; the grant that
// this process holds already answers it.
int startThroughPkexec(char* const argv[], int streams) {
    int notice[2];
    if (pipe2(notice, O_CLOEXEC) != 0) return errno;
    pid_t pid = -1;
    const int error = detail::spawnUnreaped(kPkexec, argv, environ, streams, notice[1], pid);
    close(notice[1]);
    if (error != 0) {
        close(notice[0]);
        return error;
    }
    const bool started = pkexecStartedProgram(pid, notice[0]);
    close(notice[0]);
    detail::reapInBackground(pid);
    return started ? 0 : EPERM;
}

}  // namespace

std::unique_ptr<Authorization> Authorization::create() {
    return std::unique_ptr<Authorization>(new (std::nothrow) Authorization);
}

bool Authorization::copyRight(std::string_view right, const char* program,
                              char* const arguments[]) {
    if (right != kAdminRight) return false;
    // Root holds the right already; anyone else asks polkit for the action
    // that pkexec will check.
    adminGranted_ = geteuid() == 0 || detail::polkitAuthorizes(detail::execActionFor(
                                          detail::polkitActions(), program ? program : "",
                                          arguments ? arguments[0] : nullptr));
    return adminGranted_;
}

int Authorization::executeWithPrivileges(const char* program, char* const arguments[],
                                         FileStream& pipe) {
    if (!adminGranted_) return EPERM;
    if (const int error = checkExecutable(program); error != 0) return error;

    const bool asRoot = geteuid() == 0;
    std::vector<char*> argv;
    if (!asRoot) argv.push_back(const_cast<char*>(kPkexec));
    argv.push_back(const_cast<char*>(program));
    for (char* const* argument = arguments; *argument; ++argument) argv.push_back(*argument);
    argv.push_back(nullptr);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
    const int error = asRoot ? detail::spawnDetached(program, argv.data(), environ, ends[1])
                             : startThroughPkexec(argv.data(), ends[1]);
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        return error;
    }
    pipe.reset(fdopen(ends[0], "r+"));
    if (!pipe) close(ends[0]);
    return 0;
}

}  // namespace platform
