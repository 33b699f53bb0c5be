/*
 * Gives the name the user chose in /etc/machine-info, otherwise the kernel's host name, and none
 * when neither yields a name.
 */
#include "platform/computer_name.h"

#include <limits.h>
#include <unistd.h>

#include <string>

#include "desktop/machine_info.h"
#include "desktop/read_file.h"

namespace platform {

MaybeString computerName() {
    if (const auto info = desktop::readFile("/etc/machine-info")) {
        if (auto pretty = desktop::prettyHostName(*info)) return fromUtf8Lenient(*pretty);
    }
    char host[HOST_NAME_MAX + 1] = {};
    // Passing one byte less keeps the buffer's last zero, since a truncated host name need not be
    // terminated.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return std::nullopt;
    return fromUtf8Lenient(host);
}

}  // namespace platform
