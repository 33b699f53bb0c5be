// FsmReaper: kills the running PelloranFSMonitor processes with signal 9:
// every one when run by root, else those of the user who runs it. Takes no
// arguments and always exits with status 0.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log.h"

int main() {
    platform::log("Terminating PelloranFSMonitor");

    // Root ends every monitor. Anybody else, also through a set-user-id copy,
    // ends only the monitors that user started: killall then runs with that
    // user's ids alone, and the kernel lets it signal those and no others.
    const uid_t user = getuid();
    if (setuid(user) != 0 && user != 0) return 0;

    // After setuid killall runs as an ordinary program, which the loader no
    // longer guards: the caller's environment (LD_PRELOAD and the like) is
    // not passed on.
    // The name is longer than the kernel's 15-byte command name; psmisc's
    // killall then compares the full program name, so "PelloranFSMonitorX"
    // and "PelloranFSMonit" are spared without any option.
    char program[] = "/usr/bin/killall";
    char signal[] = "-9";
    char name[] = "PelloranFSMonitor";
    char* const arguments[] = {program, signal, name, nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char* const environment[] = {path, nullptr};

    // killall's complaints about monitors it finds none of, or may not signal,
    // are no news.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    if (posix_spawn(&child, program, &quiet, nullptr, arguments, environment) == 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
    return 0;
}
