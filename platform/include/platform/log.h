#pragma once
// The system log: one line on standard error (time, process name, pid, text)
// and the same text to syslog.
#include <string_view>

#include "platform/string.h"

namespace platform {

void log(std::string_view text);
void log(std::u16string_view text);

}  // namespace platform
