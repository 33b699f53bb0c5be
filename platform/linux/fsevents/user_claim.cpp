#include "fsevents/user_claim.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace platform::fsevents::backend {
namespace {

using namespace std::chrono_literals;

constexpr const char* kClaimDirectory = "/run/pelloran-fsevents";
// How long an ended holder may take to let go of the claim.
constexpr auto kReleaseWait = 5s;

bool lockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool lockedByAnother(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

pid_t holderOf(int fd) {
    char text[24] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool runsAsRealUser(pid_t pid, uid_t user) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) return std::stoul(line.substr(4)) == user;
    }
    return false;
}

// Ends the process that holds the claim; false when that is this process.
bool endHolder(int fd, uid_t user) {
    const pid_t holder = holderOf(fd);
    if (holder == ::getpid()) return false;
    if (holder == 0) return true;
    // Through syscall(): this C library's header declares them without C linkage.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, holder, 0));
    if (process < 0) return true;
    // The number may have been given to another process since it was read:
    // the one now opened must still hold the claim, as this user.
    if (holderOf(fd) == holder && lockedByAnother(fd) && runsAsRealUser(holder, user)) {
        ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
    }
    ::close(process);
    return true;
}

// Root's own directory; one that anybody else could write to is not used.
UniqueFd openClaimDirectory() {
    if (::mkdir(kClaimDirectory, 0700) != 0 && errno != EEXIST) return UniqueFd();
    UniqueFd directory(::open(kClaimDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (directory.get() < 0 || ::fstat(directory.get(), &status) != 0) return UniqueFd();
    if (status.st_uid != 0 || (status.st_mode & 022) != 0) {
        errno = EACCES;
        return UniqueFd();
    }
    return directory;
}

}  // namespace

std::optional<UniqueFd> claimStream() {
    const uid_t user = ::getuid();
    if (user == 0) return UniqueFd();
    const UniqueFd directory = openClaimDirectory();
    if (directory.get() < 0) return std::nullopt;
    UniqueFd claim(::openat(directory.get(), std::to_string(user).c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat status;
    if (claim.get() < 0 || ::fstat(claim.get(), &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode) || status.st_uid != 0) {
        errno = EACCES;
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
    while (!lockWhole(claim.get())) {
        if (errno != EAGAIN && errno != EACCES) return std::nullopt;
        if (!endHolder(claim.get(), user) || std::chrono::steady_clock::now() > deadline) {
            errno = EBUSY;
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(claim.get(), 0) != 0 ||
        ::pwrite(claim.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        return std::nullopt;
    }
    return claim;
}

}  // namespace platform::fsevents::backend
