// The monitor and the reaper installed set-user-id root and run by a user who
// is not root: what that user may learn, and whom that user may stop. The
// user's events are heard by an observer running as the user, where the
// monitor posts them.
#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "support/ChildProcess.h"
#include "support/MonitorSession.h"

namespace fsmonitor::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The state letter of /proc/<pid>/stat: 'T' once a stop has taken effect.
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void mkdirOwned(const fs::path& path, mode_t mode, uid_t owner) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
}

// Runs `body` in a child process as `user`; its exit status.
int asUser(uid_t user, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(126);
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int connectTo(const fs::path& endpoint) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    endpoint.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A frame's header: its body's length, 8 bytes little-endian.
std::string header(std::uint64_t bodyLength) {
    std::string bytes;
    for (int i = 0; i < 8; ++i, bodyLength >>= 8) bytes.push_back(static_cast<char>(bodyLength));
    return bytes;
}

bool sendAll(int fd, const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

class SetUserIdMonitor : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to install set-user-id programs";
        // The monitor's own place, never the test's: a set-user-id program
        // ignores it anyway.
        unsetenv("PELLORAN_NOTIFICATION_DIR");
        char pattern[] = "/tmp/pelloran-setuid-monitor-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        tools_ = pattern;
        chmod(tools_.c_str(), 0755);
        // The monitor also under a name of its own, which the reapers that
        // other work on the machine may run never match.
        const std::pair<const char*, const char*> copies[] = {
            {PELLORAN_FSMONITOR_PATH, "PelloranFSMonitor"},
            {PELLORAN_FSMONITOR_PATH, "user-monitor"},
            {FSMREAPER_PATH, "FsmReaper"}};
        for (const auto& [program, name] : copies) {
            const fs::path copy = tools_ / name;
            fs::copy_file(program, copy);
            ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
        }
        // Users of the test's own, with the runtime directories that login
        // sessions give, so that tests running at once never share them.
        user_ = 50000 + static_cast<uid_t>(getpid() % 5000) * 2;
        other_ = user_ + 1;
        fs::create_directories("/run/user");
        for (const uid_t user : {user_, other_}) ASSERT_NO_FATAL_FAILURE(
            mkdirOwned("/run/user/" + std::to_string(user), 0700, user));
        // On a disk the monitor watches, open to everyone like /tmp.
        scratch_ = std::make_unique<TempDir>(FSMONITOR_TEST_SCRATCH_DIR, "setuid-monitor-");
        ASSERT_EQ(chmod(scratch_->path().c_str(), 01777), 0);
        seen_ = scratch_->path() / "seen";
        ASSERT_NO_FATAL_FAILURE(mkdirOwned(seen_, 0755, user_));
    }

    void TearDown() override {
        children_.clear();
        scratch_.reset();
        std::error_code ignored;
        if (!tools_.empty()) fs::remove_all(tools_, ignored);
        for (const uid_t user : {user_, other_}) {
            if (user == 0) continue;
            fs::remove_all("/run/user/" + std::to_string(user), ignored);
            fs::remove("/run/pelloran-fsevents/" + std::to_string(user), ignored);
        }
    }

    ChildProcess& start(const std::string& program, std::vector<std::string> arguments,
                        std::vector<std::string> environment, uid_t user) {
        children_.push_back(std::make_unique<ChildProcess>(
            ChildProcess::Options{program, std::move(arguments), std::move(environment), user}));
        return *children_.back();
    }

    // The set-user-id monitor, run by `user`.
    ChildProcess& monitor(uid_t user, const std::string& name = "user-monitor") {
        return start((tools_ / name).string(), {}, {}, user);
    }

    // Prints the user's "qk_event" notifications, one JSON line each.
    ChildProcess& observer(uid_t user) {
        const std::string directory =
            "/run/user/" + std::to_string(user) + "/pelloran-notifications";
        ChildProcess& child = start(OBSERVE_TOOL, {"qk_event"},
                                    {"PELLORAN_NOTIFICATION_DIR=" + directory}, user);
        EXPECT_TRUE(eventually(
            [&] { return child.output().find("observing qk_event") != std::string::npos; }, 20s))
            << child.output();
        return child;
    }

    // The monitor's endpoint for "qk_terminate_monitor", once it has one.
    fs::path stopEndpoint(uid_t user) {
        const fs::path directory = "/run/user/" + std::to_string(user) +
                                   "/pelloran-notifications/qk_terminate_monitor";
        fs::path found;
        eventually(
            [&] {
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(directory, error)) {
                    found = entry.path();
                }
                return !found.empty();
            },
            20s);
        return found;
    }

    // Writes probes into the user's folder until one is reported.
    bool reporting(ChildProcess& observer) {
        for (int probe = 0; probe < 40; ++probe) {
            const fs::path file = seen_ / ("probe-" + std::to_string(probe));
            writeFile(file);
            if (eventually([&] { return observer.output().find(file) != std::string::npos; },
                           1500ms)) {
                return true;
            }
        }
        return false;
    }

    // Makes a last file in the user's folder and waits for its report:
    // everything before it has been read by then.
    bool caughtUp(ChildProcess& observer) {
        const fs::path last = seen_ / ("last-" + std::to_string(++lasts_));
        writeFile(last);
        return eventually([&] { return observer.output().find(last) != std::string::npos; },
                          30s);
    }

    fs::path tools_;
    uid_t user_ = 0, other_ = 0;
    std::unique_ptr<TempDir> scratch_;
    fs::path seen_;
    int lasts_ = 0;
    std::vector<std::unique_ptr<ChildProcess>> children_;
};

TEST_F(SetUserIdMonitor, NamesMadeInAPrivateFolderThatGoesWhileTheMonitorIsStoppedStayHidden) {
    ChildProcess& events = observer(user_);
    ChildProcess& watcher = monitor(user_);
    ASSERT_TRUE(reporting(events)) << watcher.output();

    // Another user's private folder, known to the monitor by its path.
    const fs::path folder = scratch_->path() / "private";
    ASSERT_NO_FATAL_FAILURE(mkdirOwned(folder, 0700, 0));
    writeFile(folder / "early-secret");
    ASSERT_TRUE(caughtUp(events));

    // The user stops the monitor, the folder is filled and removed, and the
    // user makes a folder of their own at its path before resuming it.
    ASSERT_EQ(kill(watcher.pid(), SIGSTOP), 0);
    ASSERT_TRUE(eventually([&] { return processState(watcher.pid()) == 'T'; }, 10s));
    for (int i = 0; i < 20; ++i) writeFile(folder / ("secret-" + std::to_string(i)));
    fs::remove_all(folder);
    ASSERT_NO_FATAL_FAILURE(mkdirOwned(folder, 0755, user_));
    ASSERT_EQ(kill(watcher.pid(), SIGCONT), 0);

    ASSERT_TRUE(caughtUp(events)) << events.output();
    EXPECT_EQ(events.output().find("secret-"), std::string::npos) << events.output();
}

TEST_F(SetUserIdMonitor, NamesInAFolderThatTheUserCanSearchButNotListStayHidden) {
    ChildProcess& events = observer(user_);
    ChildProcess& watcher = monitor(user_);
    ASSERT_TRUE(reporting(events)) << watcher.output();

    for (const mode_t mode : {0711, 01733}) {
        const fs::path folder = scratch_->path() / ("mode-" + std::to_string(mode));
        ASSERT_NO_FATAL_FAILURE(mkdirOwned(folder, mode, 0));
        writeFile(folder / "unlisted");
        ASSERT_EQ(mkdir((folder / "unlisted-folder").c_str(), 0755), 0);
    }
    writeFile(seen_ / "shown");
    ASSERT_TRUE(caughtUp(events)) << events.output();
    EXPECT_EQ(events.output().find("unlisted"), std::string::npos) << events.output();
    EXPECT_NE(events.output().find(seen_ / "shown"), std::string::npos) << events.output();
}

TEST_F(SetUserIdMonitor, ASecondMonitorOfTheSameUserEndsTheFirstEvenWhenItIsStopped) {
    ChildProcess& events = observer(user_);
    ChildProcess& first = monitor(user_);
    ASSERT_TRUE(reporting(events)) << first.output();
    ASSERT_EQ(kill(first.pid(), SIGSTOP), 0);

    ChildProcess& second = monitor(user_);
    EXPECT_TRUE(killedBySignal9(first.waitFor(20s))) << "the older monitor still runs";
    EXPECT_TRUE(reporting(events)) << second.output();
    EXPECT_FALSE(second.waitFor(0ms)) << second.output();
}

TEST_F(SetUserIdMonitor, AUsersReaperEndsOnlyThatUsersMonitors) {
    ChildProcess& mine = monitor(user_, "PelloranFSMonitor");
    ChildProcess& theirs = monitor(other_, "PelloranFSMonitor");
    // killall matches by name: wait until both run the monitor.
    for (const ChildProcess* child : {&mine, &theirs}) {
        ASSERT_TRUE(eventually([&] { return commandName(child->pid()) == "PelloranFSMonit"; }, 20s));
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_FALSE(mine.waitFor(0ms)) << mine.output();
    ASSERT_FALSE(theirs.waitFor(0ms)) << theirs.output();

    ChildProcess& reaper = start((tools_ / "FsmReaper").string(), {}, {}, user_);
    const auto status = reaper.waitFor(20s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << reaper.output();
    EXPECT_TRUE(killedBySignal9(mine.waitFor(10s))) << mine.output();
    EXPECT_FALSE(theirs.waitFor(1s)) << "another user's monitor was killed";
}

TEST_F(SetUserIdMonitor, AHugeFrameIsRefusedAndAFloodOfBadFramesLogsLittle) {
    ChildProcess& events = observer(user_);
    ChildProcess& watcher = monitor(user_);
    ASSERT_TRUE(reporting(events)) << watcher.output();
    const fs::path endpoint = stopEndpoint(user_);
    ASSERT_FALSE(endpoint.empty());

    // A frame announcing 4 GiB: the monitor closes the connection long before.
    const int writtenMiB = asUser(user_, [&] {
        const int fd = connectTo(endpoint);
        if (fd < 0 || !sendAll(fd, header(std::uint64_t{4} << 30))) return 255;
        const std::string chunk(1 << 20, '\0');
        int mebibytes = 0;
        while (mebibytes < 250 && sendAll(fd, chunk)) ++mebibytes;
        return mebibytes;
    });
    EXPECT_LT(writtenMiB, 80) << "the monitor took a frame of any size";

    // Bodies that decode to nothing: each is refused, few are logged.
    const std::string bad = header(3) + std::string{9, 9, 9};
    EXPECT_EQ(asUser(user_,
                     [&] {
                         for (int i = 0; i < 300; ++i) {
                             const int fd = connectTo(endpoint);
                             if (fd < 0 || !sendAll(fd, bad)) return 1;
                             char reply;
                             recv(fd, &reply, 1, 0);
                             close(fd);
                         }
                         return 0;
                     }),
              0);
    ASSERT_TRUE(caughtUp(events));
    std::size_t lines = 0;
    const std::string output = watcher.output();
    for (auto at = output.find("malformed notification dropped"); at != std::string::npos;
         at = output.find("malformed notification dropped", at + 1)) {
        ++lines;
    }
    EXPECT_GE(lines, 1u) << output;
    EXPECT_LE(lines, 10u) << output;
    EXPECT_FALSE(watcher.waitFor(0ms)) << watcher.output();
}

}  // namespace
}  // namespace fsmonitor::testing
