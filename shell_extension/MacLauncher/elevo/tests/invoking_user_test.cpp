/*
 * Checks invokingUser, which gives the user id to act for from a real user id and the pkexec user
 * id text. Root takes a plain decimal id from that text, or keeps 0 when there is none. Any other
 * caller keeps its own id. Malformed text, and 4294967295 (the largest uid_t value) or more, gives
 * no user.
 */
#include "invoking_user.h"

#include <gtest/gtest.h>

TEST(InvokingUser, RootStandsForTheUserThatPkexecNames) {
    const struct {
        uid_t real;
        const char* pkexecUid;
        std::optional<uid_t> expected;
    } cases[] = {
        {0, nullptr, 0u},
        {0, "1000", 1000u},
        {0, "0", 0u},
        {0, "4294967294", 4294967294u},
        // A set-user-id copy: the environment is the caller's own.
        {1000, "0", 1000u},
        {1000, nullptr, 1000u},
        {0, "", std::nullopt},
        {0, "-1", std::nullopt},
        {0, "+1000", std::nullopt},
        {0, "1000 ", std::nullopt},
        {0, " 1000", std::nullopt},
        {0, "10x", std::nullopt},
        {0, "4294967295", std::nullopt},
        {0, "4294967296", std::nullopt},
    };
    for (const auto& c : cases) {
        // The streamed real id and text identify the failing case, and a null text is shown as
        // none.
        EXPECT_EQ(invokingUser(c.real, c.pkexecUid), c.expected)
            << c.real << " " << (c.pkexecUid ? c.pkexecUid : "none");
    }
}
