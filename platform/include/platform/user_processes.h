#pragma once
// Ending one user's processes by name, as that user could end them alone:
// processes of other users, and those that run with another identity, are
// never touched.
#include <sys/types.h>

#include <string>

namespace platform {

// Sends SIGTERM to every process named `name` (the process table's command
// name) whose real, effective and saved user ids are all `user`. The number of
// processes signalled.
int terminateUserProcesses(const std::string& name, uid_t user);

}  // namespace platform
