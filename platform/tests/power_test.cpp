/*
 * Checks power assertions against logind mocked on a private system bus, each held as an idle
 * inhibitor lock, and activity reports, counted by kind and passed to a screen saver on a private
 * session bus at most once in a few seconds.
 */
#include "platform/power.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "private_bus.h"

namespace {

using namespace platform::power;
using testing_bus::BusMock;
using testing_bus::Kind;
using testing_bus::PrivateBus;

// logind mocked on a private system bus.
class PowerAssertions : public ::testing::Test {
  protected:
    // The inhibitor locks that logind holds, as "what who why mode".
    std::vector<std::string> inhibitors() {
        // Asks the mock for its inhibitor list and flattens each entry, dropping uid and pid.
        const auto reply =
            logind->call("org.freedesktop.login1.Manager", "ListInhibitors", nullptr);
        std::vector<std::string> locks;
        GVariantIter* list = nullptr;
        g_variant_get(reply.get(), "(a(ssssuu))", &list);
        const gchar *what, *who, *why, *mode;
        guint32 uid, pid;
        while (g_variant_iter_next(list, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
            locks.push_back(std::string(what) + " " + who + " " + why + " " + mode);
        }
        g_variant_iter_free(list);
        return locks;
    }

    // Declared before logind so the bus exists first and is destroyed last.
    PrivateBus system{Kind::system};
    std::unique_ptr<BusMock> logind = BusMock::fromTemplate(
        system, "logind", "org.freedesktop.login1", "/org/freedesktop/login1");
};

// Two assertions of one kind get distinct nonzero ids and two locks with the same text. Releasing
// one closes its descriptor, and a second release of it finds nothing.
TEST_F(PowerAssertions, EachHoldsAnIdleInhibitorLockUntilReleased) {
    AssertionId first = 0;
    AssertionId second = 0;
    ASSERT_EQ(0, createAssertion(kNoIdleSleepAssertion, kAssertionLevelOn, first));
    ASSERT_EQ(0, createAssertion(kNoIdleSleepAssertion, kAssertionLevelOn, second));
    EXPECT_NE(0u, first);
    EXPECT_NE(first, second);
    auto held = heldAssertions();
    ASSERT_EQ(2u, held.size());
    EXPECT_EQ(first, held[0].id);
    EXPECT_EQ(kNoIdleSleepAssertion, held[0].type);
    EXPECT_EQ(kAssertionLevelOn, held[0].level);
    const int firstLock = held[0].lockDescriptor;
    ASSERT_GE(firstLock, 0);
    // The close-on-exec flag keeps the lock out of child processes, so no child holds it after
    // release.
    EXPECT_NE(0, fcntl(firstLock, F_GETFD) & FD_CLOEXEC) << "no child inherits the lock";
    // Who is the short program name, why is the assertion type, and the mode is block.
    const std::string lock = std::string("idle ") + program_invocation_short_name + " " +
                             kNoIdleSleepAssertion + " block";
    EXPECT_EQ((std::vector<std::string>{lock, lock}), inhibitors());

    EXPECT_EQ(0, releaseAssertion(first));
    EXPECT_EQ(-1, fcntl(firstLock, F_GETFD)) << "the lock's descriptor is closed";
    EXPECT_EQ(ENOENT, releaseAssertion(first));
    ASSERT_EQ(1u, heldAssertions().size());
    EXPECT_EQ(second, heldAssertions()[0].id);
    // logind's list may lag the local release, so it is polled.
    EXPECT_TRUE(testing_bus::eventually([&] { return inhibitors().size() == 1; }));
    EXPECT_EQ(0, releaseAssertion(second));
    EXPECT_TRUE(heldAssertions().empty());
    EXPECT_TRUE(testing_bus::eventually([&] { return inhibitors().empty(); }));
}

// An empty type or an unknown level such as 7 fails with EINVAL and leaves id at 42; id 0 is never
// held.
TEST_F(PowerAssertions, AnInvalidRequestLeavesTheIdAlone) {
    AssertionId id = 42;
    EXPECT_EQ(EINVAL, createAssertion("", kAssertionLevelOn, id));
    EXPECT_EQ(EINVAL, createAssertion(kNoIdleSleepAssertion, 7, id));
    EXPECT_EQ(42u, id);
    EXPECT_TRUE(heldAssertions().empty());
    EXPECT_EQ(ENOENT, releaseAssertion(0));
    EXPECT_TRUE(inhibitors().empty());
}

TEST(PowerAssertionsWithoutLogind, NoLockGivesAnErrorAndNoAssertion) {
    // This bus has no logind, so creating fails and id stays 0.
    PrivateBus system(Kind::system);
    AssertionId id = 0;
    EXPECT_NE(0, createAssertion(kNoIdleSleepAssertion, kAssertionLevelOn, id));
    EXPECT_EQ(0u, id);
    EXPECT_TRUE(heldAssertions().empty());
}

TEST(SystemActivity, ReportsAreCountedByKind) {
    // Never the desktop's own session.
    PrivateBus session(Kind::session);
    const auto network = activityReports(kNetworkActivity);
    const auto other = activityReports(1);
    EXPECT_EQ(0, updateSystemActivity(kNetworkActivity));
    EXPECT_EQ(0, updateSystemActivity(kNetworkActivity));
    EXPECT_EQ(network + 2, activityReports(kNetworkActivity));
    EXPECT_EQ(other, activityReports(1));
}

// Screen savers mocked on a private session bus.
TEST(SystemActivity, ReachesTheScreenSaverAtMostOnceInAFewSeconds) {
    PrivateBus session(Kind::session);
    auto saver = BusMock::object(session, "org.freedesktop.ScreenSaver",
                                 "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver");
    saver->addMethod("org.freedesktop.ScreenSaver", "SimulateUserActivity", "", "", "");
    const auto reported = [&] { return saver->calls("SimulateUserActivity").size(); };
    // Twenty reports in a burst reach the saver once; after six seconds there is still one call,
    // and a report after the pause reaches it again.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(0, updateSystemActivity(kNetworkActivity));
    ASSERT_TRUE(testing_bus::eventually([&] { return reported() == 1; }));
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_EQ(1u, reported());
    EXPECT_EQ(0, updateSystemActivity(1));
    EXPECT_TRUE(testing_bus::eventually([&] { return reported() == 2; }));
}

TEST(SystemActivity, GoesToGnomesScreenSaverWhereOnlyThatAnswers) {
    // Only the GNOME screen saver name is on the bus, and the report must reach it.
    PrivateBus session(Kind::session);
    auto saver = BusMock::fromTemplate(session, "gnome_screensaver", "org.gnome.ScreenSaver",
                                       "/org/gnome/ScreenSaver");
    EXPECT_EQ(0, updateSystemActivity(kNetworkActivity));
    EXPECT_TRUE(
        testing_bus::eventually([&] { return saver->calls("SimulateUserActivity").size() == 1; }));
}

}  // namespace
