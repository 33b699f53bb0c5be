#include "update_address.h"

#include <gtest/gtest.h>

TEST(UpdateAddress, TheVersionTravelsAsOneEscapedQueryValue) {
    const std::string base = "https://updates.example.com";
    const std::string prefix =
        base + "/api/verify_client_release?flavor=tarni&platform=Mac&version=";
    const struct {
        std::string version, query;
    } cases[] = {
        {"2.1.0", "2.1.0"},
        {"2.1.0-rc_1~a", "2.1.0-rc_1~a"},
        {"2.1 beta", "2.1%20beta"},
        {"2.1&platform=Linux#top", "2.1%26platform%3DLinux%23top"},
        {"2.1+\xc3\xa9/?", "2.1%2B%C3%A9%2F%3F"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(updateAddress(base, c.version), prefix + c.query);
}
