#include "desktop/user_record.h"

#include <pwd.h>

#include <cerrno>
#include <vector>

namespace platform::desktop {

std::optional<UserRecord> userRecord(uid_t user) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found) return std::nullopt;
    return UserRecord{found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : "",
                      found->pw_gid};
}

}  // namespace platform::desktop
