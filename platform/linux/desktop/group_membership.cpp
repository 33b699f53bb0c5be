/*
 * A user belongs to a group through their record's primary group or through the groups listed for
 * them; an unknown user belongs to none.
 */
#include "platform/group_membership.h"

#include <algorithm>

#include "desktop/user_record.h"

namespace platform {

bool isMemberOfGroup(uid_t user, gid_t group) {
    const auto record = desktop::userRecord(user);
    if (!record) return false;
    if (record->primaryGroup == group) return true;
    const auto groups = desktop::groupsOf(*record);
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace platform
