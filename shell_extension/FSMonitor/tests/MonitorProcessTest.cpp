// PelloranFSMonitor and FsmReaper run as processes against the real event
// device and real notifications. Tests that need root exit with 77 without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/MonitorSession.h"

namespace fsmonitor::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void requireRoot() {
    if (geteuid() != 0) {
        std::puts("needs root: skipped");
        std::fflush(stdout);
        std::_Exit(77);
    }
}

bool exitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// A disk-backed file system: the device reports local file systems, and the
// build tree is on one.
fs::path scratchParent() { return fs::path(FSMONITOR_TEST_SCRATCH_DIR); }

TEST(MonitorProcessTest, StartedWithoutRootPrintsTheOpenErrorAndExits1) {
    const std::optional<uid_t> nobody = geteuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt;
    NotificationNamespace notifications(nobody);
    auto options = monitorOptions(notifications);
    options.runAs = nobody;
    ChildProcess monitor(options);

    const auto status = monitor.waitFor(20s);
    EXPECT_TRUE(exitedWith(status, 1)) << "wait status " << status.value_or(-1);
    EXPECT_NE(monitor.output().find("open: Permission denied\n"), std::string::npos)
        << monitor.output();
    EXPECT_TRUE(notifications.endpoints("qk_terminate_monitor").empty())
        << "the stop endpoint outlives the monitor";
}

TEST(MonitorProcessTest, PostsFileOperationsInOrderAndStopsAtTheNextEventAfterTerminate) {
    requireRoot();
    NotificationNamespace notifications;
    TempDir folder(scratchParent(), "fsmonitor-e2e-");
    BatchRecorder recorder(folder.path());
    const auto started = std::chrono::steady_clock::now();
    ChildProcess monitor(monitorOptions(notifications));
    ASSERT_TRUE(waitUntilReporting(recorder, folder.path(), 60s)) << monitor.output();

    const fs::path ops = folder.path() / "ops";
    fs::create_directory(ops);
    writeFile(ops / "a.txt", "hello");
    fs::permissions(ops / "a.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::rename(ops / "a.txt", ops / "b.txt");
    fs::remove(ops / "b.txt");
    // The folder itself stays: the kernel merges a directory's creation and
    // removal by name into one event, which would report both at the creation.

    const std::vector<Event> expected = {
        {"FSE_CREATE_DIR", ops, "", "VDIR"},
        {"FSE_CREATE_FILE", ops / "a.txt", "", "VREG"},
        {"FSE_CONTENT_MODIFIED", ops / "a.txt", "", "VREG"},
        {"FSE_STAT_CHANGED", ops / "a.txt", "", "VREG"},
        {"FSE_RENAME", ops / "a.txt", ops / "b.txt", "VREG"},
        {"FSE_DELETE", ops / "b.txt", "", "VREG"},
    };
    // Generous: a loaded machine under the sanitizers delivers late.
    recorder.pumpUntil([&] { return recorder.eventsUnder(ops).size() >= expected.size(); }, 60s);
    EXPECT_EQ(recorder.eventsUnder(ops), expected);

    // The machine may be busy, so batches about other folders can come. None
    // may repeat this folder's events or be empty, and there is at most one
    // a second (counted over the whole run, so that late deliveries that
    // arrive together do not count against the monitor).
    recorder.pumpFor(3500ms);
    EXPECT_EQ(recorder.eventsUnder(ops), expected) << "events after a quiet period";
    for (std::size_t i = 0; i < recorder.batches().size(); ++i) {
        EXPECT_TRUE(recorder.batches()[i].wellFormed) << "batch " << i;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    EXPECT_LE(recorder.batches().size(), static_cast<std::size_t>(seconds.count()) + 1);

    // A second terminate changes nothing; the stop waits for the next event.
    postTerminate();
    postTerminate();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<int> status;
    for (int nudge = 0; !status && std::chrono::steady_clock::now() < deadline; ++nudge) {
        writeFile(folder.path() / ("after-stop-" + std::to_string(nudge)));
        status = monitor.waitFor(1s);
    }
    EXPECT_TRUE(exitedWith(status, 0)) << "wait status " << status.value_or(-1);
    EXPECT_TRUE(notifications.endpoints("qk_terminate_monitor").empty())
        << "the stop endpoint outlives the monitor";
}

TEST(MonitorProcessTest, ReaperWithNoMonitorRunningLogsAndExits0) {
    NotificationNamespace notifications;
    ChildProcess reaper({FSMREAPER_PATH, {}, {}, std::nullopt});
    EXPECT_TRUE(exitedWith(reaper.waitFor(20s), 0));
    EXPECT_NE(reaper.output().find("FsmReaper[" + std::to_string(reaper.pid()) +
                                   "] Terminating PelloranFSMonitor\n"),
              std::string::npos)
        << reaper.output();
}

TEST(MonitorProcessTest, ReaperKillsTwoRunningMonitors) {
    requireRoot();
    NotificationNamespace notifications;
    ChildProcess first(monitorOptions(notifications));
    ChildProcess second(monitorOptions(notifications));
    // killall matches by name: wait until both children run the monitor.
    for (const ChildProcess* monitor : {&first, &second}) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (commandName(monitor->pid()) != "PelloranFSMonit" &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_FALSE(first.waitFor(0ms)) << first.output();
    ASSERT_FALSE(second.waitFor(0ms)) << second.output();

    ChildProcess reaper({FSMREAPER_PATH, {}, {}, std::nullopt});
    EXPECT_TRUE(exitedWith(reaper.waitFor(20s), 0)) << reaper.output();
    EXPECT_TRUE(killedBySignal9(first.waitFor(10s))) << first.output();
    EXPECT_TRUE(killedBySignal9(second.waitFor(10s))) << second.output();
}

}  // namespace
}  // namespace fsmonitor::testing
