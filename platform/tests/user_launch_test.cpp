#include "platform/user_launch.h"

#include <gtest/gtest.h>

namespace {

TEST(UserLaunch, NeverAsRootNorAsAnUnknownUserNorWithoutTheProgram) {
    EXPECT_EQ(platform::launchAsUser("/bin/true", 0), platform::UserLaunch::refused);
    // No password entry: no home, no identity to take.
    EXPECT_EQ(platform::launchAsUser("/bin/true", 4199999999u), platform::UserLaunch::refused);
    EXPECT_EQ(platform::launchAsUser("/nonexistent/program", 65534),
              platform::UserLaunch::refused);
}

}  // namespace
