#include "platform/process_name.h"

#include <errno.h>

#include <forward_list>
#include <mutex>
#include <string>

namespace platform {

void setProcessName(const String& name) {
    // Another thread may be printing the old name at this moment, so every name
    // given stays alive until the process ends; renames are rare.
    static std::mutex lock;
    static std::forward_list<std::string> names;
    const std::lock_guard guard(lock);
    names.push_front(toUtf8(name));
    program_invocation_short_name = names.front().data();
}

}  // namespace platform
