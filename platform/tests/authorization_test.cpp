#include "platform/authorization.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

char* noArguments[] = {nullptr};

TEST(Authorization, RootHoldsTheAdministratorRightAndNoOther) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    auto authorization = platform::Authorization::create();
    ASSERT_NE(nullptr, authorization);
    EXPECT_FALSE(authorization->copyRight("system.privilege.taskport"));
    EXPECT_TRUE(authorization->copyRight(platform::kAdminRight));
}

TEST(Authorization, NothingStartsWithoutTheRight) {
    auto authorization = platform::Authorization::create();
    ASSERT_NE(nullptr, authorization);
    platform::FileStream pipe;
    EXPECT_EQ(EPERM, authorization->executeWithPrivileges("/bin/true", noArguments, pipe));
    EXPECT_EQ(nullptr, pipe);
}

TEST(Authorization, AProgramThatCannotStartGivesItsError) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    auto authorization = platform::Authorization::create();
    ASSERT_TRUE(authorization->copyRight(platform::kAdminRight));
    platform::FileStream pipe;
    EXPECT_EQ(ENOENT, authorization->executeWithPrivileges("/no/such/program", noArguments, pipe));
    const auto plain =
        std::filesystem::temp_directory_path() / ("not-a-program-" + std::to_string(getpid()));
    std::ofstream(plain) << "text";
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read);
    EXPECT_EQ(EACCES, authorization->executeWithPrivileges(plain.c_str(), noArguments, pipe));
    EXPECT_EQ(EACCES, authorization->executeWithPrivileges("/tmp", noArguments, pipe));
    std::filesystem::remove(plain);
    EXPECT_EQ(nullptr, pipe);
}

// Without polkit an unprivileged caller has no way to the right.
TEST(Authorization, AnUnprivilegedCallerIsRefusedWithoutPolkit) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    if (access("/usr/bin/pkexec", F_OK) == 0) GTEST_SKIP() << "polkit would ask an administrator";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        auto authorization = platform::Authorization::create();
        _exit(authorization && !authorization->copyRight(platform::kAdminRight) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
