/*
 * Checks updateAddress, which appends the version unchanged to the base's verify_client_release
 * query, or gives no address when the version holds a character it refuses.
 */
#include "update_address.h"

#include <gtest/gtest.h>

TEST(UpdateAddress, TheVersionIsInsertedAsItStandsOrGivesNoAddress) {
    const std::string base = "https://updates.example.com";
    const std::string prefix =
        base + "/api/verify_client_release?flavor=tarni&platform=Mac&version=";
    // Query delimiters such as &, = and a single # pass through verbatim, even when they add
    // fields to the query. Spaces, non-ASCII bytes, control characters, a NUL, a bad or short
    // percent escape, a second #, brackets, quotes, angle brackets, backslash, caret, backtick,
    // braces and bar are refused.
    const struct {
        std::string version;
        bool valid;
    } cases[] = {
        {"2.1.0", true},
        {"2.1.0-rc_1~a", true},
        {"", true},
        {"2.1+build!$'()*,;:@/?", true},
        {"1.0&flavor=x", true},
        {"2.1&platform=Linux#top", true},
        {"2.1#a/b?c", true},
        {"%41", true},
        {"2.1%2b%C3%A9", true},
        {"2.1 beta", false},
        {"2.1\xc3\xa9", false},
        {"2.1\t", false},
        {std::string("2.1\0", 4), false},
        {"%zz", false},
        {"%4", false},
        {"100%", false},
        {"2.1#a#b", false},
        {"2.1[0]", false},
        {"\"2.1\"", false},
        {"<2.1>", false},
        {"2.1\\", false},
        {"2.1^", false},
        {"`2.1`", false},
        {"{2.1}", false},
        {"2.1|", false},
    };
    for (const auto& c : cases) {
        const auto address = updateAddress(base, c.version);
        if (c.valid) {
            EXPECT_EQ(address, prefix + c.version);
        } else {
            EXPECT_EQ(address, std::nullopt) << c.version;
        }
    }
}

// Brackets are refused in the version, but a bracketed IPv6 host with a port in the base is kept
// as given.
TEST(UpdateAddress, AnIpv6HostIsValid) {
    EXPECT_EQ(updateAddress("https://[::1]:8443", "2.1"),
              "https://[::1]:8443/api/verify_client_release?flavor=tarni&platform=Mac&version=2.1");
}
