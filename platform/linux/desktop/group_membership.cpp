#include "platform/group_membership.h"

#include <grp.h>

#include <algorithm>
#include <vector>

#include "desktop/user_record.h"

namespace platform {

bool isMemberOfGroup(uid_t user, gid_t group) {
    const auto record = desktop::userRecord(user);
    if (!record) return false;
    if (record->primaryGroup == group) return true;
    int count = 64;
    std::vector<gid_t> groups;
    do {
        groups.resize(static_cast<std::size_t>(count));
    } while (getgrouplist(record->name.c_str(), record->primaryGroup, groups.data(), &count) < 0 &&
             count > static_cast<int>(groups.size()));
    groups.resize(std::min(static_cast<std::size_t>(count), groups.size()));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace platform
