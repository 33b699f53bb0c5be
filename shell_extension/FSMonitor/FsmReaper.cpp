// FsmReaper: kills every running PelloranFSMonitor with signal 9. Takes no
// arguments and always exits with status 0.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log.h"

int main() {
    platform::log("Terminating PelloranFSMonitor");

    // Asked for, not required: without root, killall reaches only the caller's processes.
    if (setuid(0) != 0) {
    }

    // After setuid(0) killall runs as an ordinary root program, which the
    // loader no longer guards: the caller's environment (LD_PRELOAD and the
    // like) is not passed on.
    // The name is longer than the kernel's 15-byte command name; psmisc's
    // killall then compares the full program name, so "PelloranFSMonitorX"
    // and "PelloranFSMonit" are spared without any option.
    char program[] = "/usr/bin/killall";
    char signal[] = "-9";
    char name[] = "PelloranFSMonitor";
    char* const arguments[] = {program, signal, name, nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char* const environment[] = {path, nullptr};

    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, arguments, environment) == 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return 0;
}
