/*
 * Tests Authorization's rights and its privileged launching. Run as root, the administrator right
 * is granted without asking polkit, any other right is refused, nothing starts without a copied
 * right, and a program that cannot start reports its errno. The PolkitAuthorization fixture mocks
 * polkit on a private system bus and runs the COPY_ADMIN_RIGHT helper as nobody. The helper's exit
 * status, 0 for granted and 1 for refused, gives the outcome, and then the single
 * CheckAuthorization call that polkit received is inspected.
 */
#include "platform/authorization.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "private_bus.h"

namespace {

using testing_bus::BusMock;
using testing_bus::Kind;
using testing_bus::PrivateBus;

// A null-terminated argument list with no arguments, shared by every call.
char* noArguments[] = {nullptr};

TEST(Authorization, RootHoldsTheAdministratorRightAndNoOther) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    auto authorization = platform::Authorization::create();
    ASSERT_NE(nullptr, authorization);
    // Even root is refused a right other than the administrator one.
    EXPECT_FALSE(authorization->copyRight("system.privilege.taskport", "/bin/true", noArguments));
    EXPECT_TRUE(authorization->copyRight(platform::kAdminRight, "/bin/true", noArguments));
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
    ASSERT_TRUE(authorization->copyRight(platform::kAdminRight, "/bin/true", noArguments));
    platform::FileStream pipe;
    // A missing file gives ENOENT. A readable file without an execute bit and a directory both
    // give EACCES.
    EXPECT_EQ(ENOENT, authorization->executeWithPrivileges("/no/such/program", noArguments, pipe));
    const auto plain =
        std::filesystem::temp_directory_path() / ("not-a-program-" + std::to_string(getpid()));
    std::ofstream(plain) << "text";
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read);
    EXPECT_EQ(EACCES, authorization->executeWithPrivileges(plain.c_str(), noArguments, pipe));
    EXPECT_EQ(EACCES, authorization->executeWithPrivileges("/tmp", noArguments, pipe));
    std::filesystem::remove(plain);
    // None of the failed starts leaves a pipe behind.
    EXPECT_EQ(nullptr, pipe);
}

// polkit mocked on a private system bus; the right is asked for by a program
// run as an unprivileged user.
class PolkitAuthorization : public ::testing::Test {
  protected:
    static constexpr uid_t kNobody = 65534;
    static constexpr char kAuthority[] = "org.freedesktop.PolicyKit1.Authority";

    void SetUp() override {
        // Every test in this fixture needs root, because the asker is switched to another user.
        if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    }

    std::unique_ptr<BusMock> polkitTemplate() {
        return BusMock::fromTemplate(system, "polkitd", "org.freedesktop.PolicyKit1",
                                     "/org/freedesktop/PolicyKit1/Authority");
    }

    // Runs the asking program as nobody; its status once it has ended.
    std::optional<int> askAsNobody() {
        // The asker runs as kNobody with an empty environment; its pid is kept for the subject
        // check.
        notification_test::ChildProcess child({COPY_ADMIN_RIGHT},
                                              {.environment = {}, .user = kNobody});
        askedBy = child.pid();
        // Gives nullopt if the child has not ended within 30 seconds.
        return child.wait(std::chrono::seconds(30));
    }

    // The one CheckAuthorization call asked of polkit: action, flags, subject.
    void expectOneCheckByTheAsker(BusMock& polkit) {
        const auto calls = polkit.calls("CheckAuthorization");
        ASSERT_EQ(1u, calls.size());
        const auto& call = calls[0];
        // Argument 1 is the action id, and argument 3 holds the flags, where 1 allows user
        // interaction.
        EXPECT_STREQ("org.freedesktop.policykit.exec",
                     g_variant_get_string(call.argument(1).get(), nullptr));
        EXPECT_EQ(1u, g_variant_get_uint32(call.argument(3).get())) << "user interaction allowed";
        const auto subject = call.argument(0);
        const gchar* kind = nullptr;
        GVariant* details = nullptr;
        // The subject is a (kind, details) pair. Fetched with '@', details is a new reference,
        // which is why it is unreferenced below.
        g_variant_get(subject.get(), "(&s@a{sv})", &kind, &details);
        EXPECT_STREQ("unix-process", kind);
        guint32 pid = 0;
        guint64 start = 0;
        gint32 uid = -1;
        EXPECT_TRUE(g_variant_lookup(details, "pid", "u", &pid));
        EXPECT_TRUE(g_variant_lookup(details, "start-time", "t", &start));
        EXPECT_TRUE(g_variant_lookup(details, "uid", "i", &uid));
        g_variant_unref(details);
        // The subject must name the asking process and its uid, not the caller's own.
        EXPECT_EQ(static_cast<guint32>(askedBy), pid);
        EXPECT_NE(0u, start);
        EXPECT_EQ(static_cast<gint32>(kNobody), uid);
    }

    PrivateBus system{Kind::system};
    pid_t askedBy = -1;
};

// Root is granted the right while polkit records no calls at all.
TEST_F(PolkitAuthorization, RootIsGrantedWithoutAskingPolkit) {
    auto polkit = polkitTemplate();
    auto authorization = platform::Authorization::create();
    EXPECT_TRUE(authorization->copyRight(platform::kAdminRight, "/bin/true", noArguments));
    EXPECT_TRUE(polkit->calls("CheckAuthorization").empty());
}

TEST_F(PolkitAuthorization, GrantedWhenPolkitAllowsStartingAProgramAsRoot) {
    auto polkit = polkitTemplate();
    polkit->call("org.freedesktop.DBus.Mock", "SetAllowed",
                 g_variant_new_parsed("(['org.freedesktop.policykit.exec'],)"));
    EXPECT_EQ(0, askAsNobody());
    expectOneCheckByTheAsker(*polkit);
}

TEST_F(PolkitAuthorization, RefusedWhenPolkitDenies) {
    auto polkit = polkitTemplate();
    // Only another action is allowed, so the exec action is denied and the helper exits with 1.
    polkit->call("org.freedesktop.DBus.Mock", "SetAllowed",
                 g_variant_new_parsed("(['org.freedesktop.some.other'],)"));
    EXPECT_EQ(1, askAsNobody());
    expectOneCheckByTheAsker(*polkit);
}

// A dismissed dialog: not authorized, no challenge, and polkit's detail that
// the person dismissed it.
TEST_F(PolkitAuthorization, RefusedWhenTheDialogIsDismissed) {
    // A bare mock object replaces the template; its scripted CheckAuthorization returns not
    // authorized, no challenge and the dismissed detail.
    auto polkit = BusMock::object(system, "org.freedesktop.PolicyKit1",
                                  "/org/freedesktop/PolicyKit1/Authority", kAuthority);
    polkit->addMethod(kAuthority, "CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})",
                      "ret = (False, False, {'polkit.dismissed': 'true'})");
    EXPECT_EQ(1, askAsNobody());
    expectOneCheckByTheAsker(*polkit);
}

TEST_F(PolkitAuthorization, AnAnswerIsAwaitedWithoutATimeLimit) {
    auto polkit = polkitTemplate();
    polkit->call("org.freedesktop.DBus.Mock", "SetAllowed",
                 g_variant_new_parsed("(['org.freedesktop.policykit.exec'],)"));
    // SimulateHang holds calls unanswered, and the wait that follows lasts until the check is
    // actually hanging.
    polkit->call("org.freedesktop.DBus.Mock", "SimulateHang", g_variant_new("(b)", TRUE));
    notification_test::ChildProcess child({COPY_ADMIN_RIGHT}, {.environment = {}, .user = kNobody});
    ASSERT_TRUE(testing_bus::eventually([&] {
        const auto hanging = polkit->call("org.freedesktop.DBus.Mock", "HaveHangingCalls", nullptr);
        gboolean any = FALSE;
        g_variant_get(hanging.get(), "(b)", &any);
        return any == TRUE;
    }));
    // Longer than any time limit of an ordinary call.
    EXPECT_EQ(std::nullopt, child.wait(std::chrono::seconds(12)));
    polkit->call("org.freedesktop.DBus.Mock", "ReleaseHangingCalls", nullptr);
    // Once the call is released, the asker still gets its grant and exits 0.
    EXPECT_EQ(0, child.wait(std::chrono::seconds(20)));
}

// With no polkit on the bus at all, the right is refused.
TEST_F(PolkitAuthorization, RefusedWithoutPolkit) { EXPECT_EQ(1, askAsNobody()); }

}  // namespace
