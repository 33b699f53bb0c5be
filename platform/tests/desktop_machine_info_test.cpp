/*
 * Checks that prettyHostName takes the pretty host name out of key=value text. Quotes of either
 * kind are removed, backslash escapes are undone and other bytes pass through unchanged. A
 * missing, empty or commented-out name gives nothing.
 */
#include <gtest/gtest.h>

#include "desktop/machine_info.h"

namespace {

using platform::desktop::prettyHostName;

TEST(MachineInfo, PrettyHostNameUnquoted) {
    EXPECT_EQ(prettyHostName("PRETTY_HOSTNAME=\"Ann's Laptop\"\nCHASSIS=laptop\n"), "Ann's Laptop");
    EXPECT_EQ(prettyHostName("CHASSIS=desktop\nPRETTY_HOSTNAME=Plain\n"), "Plain");
    EXPECT_EQ(prettyHostName("PRETTY_HOSTNAME='Single \"quoted\"'\n"), "Single \"quoted\"");
    // Unquoted, an escaped space becomes a space and a doubled backslash becomes one backslash.
    EXPECT_EQ(prettyHostName("PRETTY_HOSTNAME=Back\\ slash\\\\\n"), "Back slash\\");
    EXPECT_EQ(prettyHostName("PRETTY_HOSTNAME=\"Caf\xC3\xA9\"\n"), "Caf\xC3\xA9");
}

TEST(MachineInfo, NoNameOrEmptyNameGivesNone) {
    EXPECT_FALSE(prettyHostName(""));
    EXPECT_FALSE(prettyHostName("CHASSIS=vm\n"));
    EXPECT_FALSE(prettyHostName("PRETTY_HOSTNAME=\n"));
    EXPECT_FALSE(prettyHostName("PRETTY_HOSTNAME=\"\"\n"));
    // A line starting with a hash is a comment even though it holds the key.
    EXPECT_FALSE(prettyHostName("# PRETTY_HOSTNAME=Commented\n"));
}

}  // namespace
