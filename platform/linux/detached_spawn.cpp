/*
 * Spawns a child with posix_spawn in a new session, with an empty signal mask and all signals set
 * to their defaults. File actions wire descriptors 0, 1 and 3 as asked and close everything above
 * the last descriptor kept. spawnDetached hands the new pid straight to a detached thread that
 * waits on it, while spawnUnreaped leaves that hand-off to the caller.
 */
#include "detached_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace platform::detail {
namespace {

constexpr int kNoticeDescriptor = 3;

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};

    SpawnSetup(int streams, int notice) {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (streams < 0) {
            // Only standard input is replaced here; standard output and error stay the caller's.
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, streams, STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&actions, streams, STDOUT_FILENO);
        }
        // With a notice descriptor on 3, closing starts at 4; without one it starts at 3, so only
        // the standard streams remain.
        if (notice >= 0) posix_spawn_file_actions_adddup2(&actions, notice, kNoticeDescriptor);
        // Nothing else of the caller's: a JVM's files and listening sockets
        // would otherwise outlive it in a program that goes on running.
        posix_spawn_file_actions_addclosefrom_np(
            &actions, notice >= 0 ? kNoticeDescriptor + 1 : STDERR_FILENO + 1);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

int spawnUnreaped(const char* program, char* const arguments[], char* const environment[],
                  int streams, int notice, pid_t& pid) {
    // setup lives until posix_spawn returns, which is as long as the attributes and file actions
    // are needed.
    SpawnSetup setup(streams, notice);
    return posix_spawn(&pid, program, &setup.actions, &setup.attributes, arguments, environment);
}

void reapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        // waitpid is repeated only when a signal interrupts it, and the status it collects is
        // discarded.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

int spawnDetached(const char* program, char* const arguments[], char* const environment[],
                  int streams) {
    pid_t pid = -1;
    const int error = spawnUnreaped(program, arguments, environment, streams, -1, pid);
    if (error == 0) reapInBackground(pid);
    return error;
}

}  // namespace platform::detail
