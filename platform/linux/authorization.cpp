#include "platform/authorization.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "detached_spawn.h"

extern char** environ;

namespace platform {
namespace {

// Asks polkit for the administrator's consent and then runs the program as
// root. By absolute path: a search path is the caller's to change.
constexpr char kPkexec[] = "/usr/bin/pkexec";

bool polkitInstalled() {
    struct stat info {};
    return stat(kPkexec, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
           (info.st_mode & S_ISUID) != 0;
}

// pkexec only learns of a missing program after the administrator's consent;
// it is refused here, before anybody is asked.
int checkExecutable(const char* program) {
    struct stat info {};
    if (stat(program, &info) != 0) return errno;
    if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return EACCES;
    return 0;
}

}  // namespace

std::unique_ptr<Authorization> Authorization::create() {
    return std::unique_ptr<Authorization>(new (std::nothrow) Authorization);
}

bool Authorization::copyRight(std::string_view right) {
    if (right != kAdminRight) return false;
    // Root holds the right already; anyone else asks polkit when the program
    // starts, and is refused where there is no polkit.
    adminGranted_ = geteuid() == 0 || polkitInstalled();
    return adminGranted_;
}

int Authorization::executeWithPrivileges(const char* program, char* const arguments[],
                                         FileStream& pipe) {
    if (!adminGranted_) return EPERM;
    if (const int error = checkExecutable(program); error != 0) return error;

    std::vector<char*> argv;
    if (geteuid() != 0) argv.push_back(const_cast<char*>(kPkexec));
    argv.push_back(const_cast<char*>(program));
    for (char* const* argument = arguments; *argument; ++argument) argv.push_back(*argument);
    argv.push_back(nullptr);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
    const int error = detail::spawnDetached(argv.front(), argv.data(), environ, ends[1]);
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
