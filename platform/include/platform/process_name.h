#pragma once
// The name under which the process shows itself: in its log lines and in the
// C library's own messages.
#include "platform/string.h"

namespace platform {

void setProcessName(const String& name);

}  // namespace platform
