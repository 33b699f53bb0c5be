#pragma once
// Authorization and privileged execution: a program started with root's
// effective user id once an administrator has allowed it.
#include <memory>
#include <string_view>

#include "platform/file_stream.h"

namespace platform {

inline constexpr char kAdminRight[] = "system.privilege.admin";

class Authorization {
  public:
    // A reference for the calling process; none when it cannot be made.
    static std::unique_ptr<Authorization> create();

    // Whether the right is granted: at once for root; otherwise polkit is
    // asked for the right to start a program as root, and may ask the person
    // at the desktop for an administrator's consent: this blocks until it is
    // given, refused or dismissed. No polkit: not granted.
    bool copyRight(std::string_view right);

    // Starts the program with root's effective user id and the arguments (a
    // null-terminated vector that does not repeat the program's path) once
    // the administrator right is granted; returns as soon as it has started.
    // Its standard input and output are the communication stream put in
    // `pipe`. 0 when started, otherwise an error number.
    int executeWithPrivileges(const char* program, char* const arguments[], FileStream& pipe);

  private:
    Authorization() = default;
    bool adminGranted_ = false;
};

}  // namespace platform
