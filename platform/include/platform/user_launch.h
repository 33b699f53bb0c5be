#pragma once
// Starting a program again as the user it belongs to, from a process that
// runs as root on that user's behalf: the counterpart of opening an
// application in the user's session.
#include <sys/types.h>

#include <string>

namespace platform {

enum class UserLaunch {
    started,
    refused,         // root, a user the password database does not know, no such program
    noChildProcess,  // no process could be created for it
};

// Starts the program as the user: with the user's identity (its groups
// included) and home as working directory, in a session of its own, with
// /dev/null as its standard streams and no other descriptor (but a script's
// own, which its interpreter reads it through), and with the
// user's own environment (HOME, USER, LOGNAME, SHELL, PATH) and the desktop
// session's (XDG_RUNTIME_DIR and the session bus when the user's runtime
// folder is there; DISPLAY, WAYLAND_DISPLAY, XAUTHORITY and the language
// variables when the caller has them). Never as root. Returns once the program
// has been started; it is not the caller's child.
UserLaunch launchAsUser(const std::string& program, uid_t user);

}  // namespace platform
