#pragma once
#include <sys/types.h>

#include <optional>

// The user on whose behalf the tool runs. A real user other than root is that
// user (a set-user-id copy: its environment is the caller's to choose);
// started by root, the user that pkexec names in PKEXEC_UID, else root itself.
// None when PKEXEC_UID holds anything but a user id.
std::optional<uid_t> invokingUser(uid_t realUser, const char* pkexecUid);
