#pragma once
// Group membership as the system's user and group database sees it.
#include <sys/types.h>

namespace platform {

// Whether the user is a member of the group, as primary or supplementary
// group; false when the user or the group cannot be resolved.
bool isMemberOfGroup(uid_t user, gid_t group);

}  // namespace platform
