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

    // Whether the right is granted for starting `program` with `arguments`
    // (a null-terminated vector that does not repeat the program's path): at
    // once for root; otherwise polkit is asked for the action that starting
    // that program as root needs (an installed action that names the program,
    // else the generic one), and may ask the person at the desktop for an
    // administrator's consent: this blocks until it is given, refused or
    // dismissed. No polkit: not granted.
    bool copyRight(std::string_view right, const char* program, char* const arguments[]);

    // Starts the program with root's effective user id and the arguments once
    // the administrator right is granted; returns as soon as it runs. Its
    // standard input and output are the communication stream put in `pipe`.
    // 0 when the program was started as root; EPERM when the right was not
    // granted or the start as root was refused; otherwise an error number.
    int executeWithPrivileges(const char* program, char* const arguments[], FileStream& pipe);

  private:
    Authorization() = default;
    bool adminGranted_ = false;
};

}  // namespace platform
