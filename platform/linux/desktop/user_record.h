#pragma once
// A user's entry in the user database, copied out of the reentrant lookup so
// that threads never share the C library's static record.
#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::desktop {

struct UserRecord {
    std::string name;
    std::string home;
    gid_t primaryGroup = 0;
};

std::optional<UserRecord> userRecord(uid_t user);

}  // namespace platform::desktop
