#pragma once
// A user's entry in the user database, copied out of the reentrant lookup so
// that threads never share the C library's static record.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

struct UserRecord {
    std::string name;
    std::string home;
    std::string shell;
    gid_t primaryGroup = 0;
};

std::optional<UserRecord> userRecord(uid_t user);

// Every group the user belongs to, the primary one included.
std::vector<gid_t> groupsOf(const UserRecord& record);

}  // namespace platform::desktop
