/*
 * Copies a user's passwd entry into owned strings and lists the user's groups, growing each buffer
 * until the C library call fits.
 */
#include "desktop/user_record.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform::desktop {

std::optional<UserRecord> userRecord(uid_t user) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns ERANGE while the buffer is too small, so the buffer doubles from 4096
    // bytes until the entry fits.
    while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found) return std::nullopt;
    return UserRecord{found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : "",
                      found->pw_shell ? found->pw_shell : "", found->pw_gid};
}

std::vector<gid_t> groupsOf(const UserRecord& record) {
    int count = 64;
    std::vector<gid_t> groups;
    do {
        groups.resize(static_cast<std::size_t>(count));
    } while (getgrouplist(record.name.c_str(), record.primaryGroup, groups.data(), &count) < 0 &&
             count > static_cast<int>(groups.size()));
    groups.resize(std::min(static_cast<std::size_t>(count), groups.size()));
    return groups;
}

}  // namespace platform::desktop
