/*
 * Returns the real user unless it is root and PKEXEC_UID is set; otherwise it parses that variable
 * as a plain decimal user id.
 */
#include "invoking_user.h"

#include <charconv>
#include <cstring>

std::optional<uid_t> invokingUser(uid_t realUser, const char* pkexecUid) {
    if (realUser != 0 || !pkexecUid) return realUser;
    const char* end = pkexecUid + std::strlen(pkexecUid);
    uid_t user = 0;
    // from_chars takes no sign, space or prefix here, and an out-of-range value sets error, so
    // "1000x" stops at "x" and gives none.
    const auto [stop, error] = std::from_chars(pkexecUid, end, user);
    // (uid_t)-1 is no user: the kernel's "unchanged" value.
    if (error != std::errc() || stop != end || stop == pkexecUid || user == static_cast<uid_t>(-1)) {
        return std::nullopt;
    }
    return user;
}
