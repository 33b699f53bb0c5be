// Notifications between processes, through the observe and post tools.
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "notification_test_support.h"

namespace {

using namespace notification_test;
using platform::Dictionary;
using platform::DistributedNotificationCenter;
using platform::Value;
using Json = nlohmann::json;

// OBSERVE_TOOL and POST_TOOL give the tools' paths. They are used to start the tools and, in the
// set-user-id tests, as the files to copy.
const std::string kObserveTool = OBSERVE_TOOL;
const std::string kPostTool = POST_TOOL;

DistributedNotificationCenter& center() { return DistributedNotificationCenter::defaultCenter(); }

class NotificationProcesses : public ::testing::Test {
  protected:
    // The observe tool, once it observes.
    std::unique_ptr<ChildProcess> startObserver(const std::string& name,
                                                std::vector<std::string> extra = {},
                                                const ChildProcess::Options& options = {}) {
        std::vector<std::string> arguments{kObserveTool, name};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto child = std::make_unique<ChildProcess>(arguments, options);
        // The tool writes "observing <name>" to standard error once it observes. Waiting for that
        // line keeps a post made right after startObserver from being missed.
        const auto ready = child->errorLine();
        EXPECT_EQ(ready, "observing " + name);
        return child;
    }

    int postTool(std::vector<std::string> arguments, const ChildProcess::Options& options = {}) {
        arguments.insert(arguments.begin(), kPostTool);
        ChildProcess poster(arguments, options);
        // The exit status, or -1 when wait gives none.
        return poster.wait().value_or(-1);
    }

    NotificationNamespace space;
};

TEST_F(NotificationProcesses, TheToolsCarryNotificationsAsJsonLines) {
    // Four posts in order: a JSON payload, none, a non-array "events" and, from this process, odd
    // UTF-16. Their output lines come back in the same order.
    auto observer = startObserver("qk_event");
    EXPECT_EQ(postTool({"qk_event", R"({"events":[{"type":"FSE_CREATE_FILE","path":"/a/é"}]})"}),
              0);
    EXPECT_EQ(postTool({"qk_event"}), 0);
    // The post tool does not require "events" to be an array, and it exits 0.
    EXPECT_EQ(postTool({"qk_event", R"({"events":"not an array"})"}), 0);
    const platform::String oddText{u'a', char16_t(0xD800), u'\0', u'b'};
    center().post(u"qk_event", Value(Dictionary{{u"k", Value(oddText)}}));

    EXPECT_EQ(
        Json::parse(observer->outputLine().value_or("{}")),
        Json::parse(
            R"({"name":"qk_event","userInfo":{"events":[{"type":"FSE_CREATE_FILE","path":"/a/é"}]}})"));
    // A post without a payload is printed with userInfo as null.
    EXPECT_EQ(observer->outputLine(), R"({"name":"qk_event","userInfo":null})");
    EXPECT_EQ(Json::parse(observer->outputLine().value_or("{}")),
              Json::parse(R"({"name":"qk_event","userInfo":{"events":"not an array"}})"));
    // An unpaired surrogate is printed as U+FFFD, a NUL as \u0000.
    EXPECT_EQ(observer->outputLine(),
              "{\"name\":\"qk_event\",\"userInfo\":{\"k\":\"a\xEF\xBF\xBD\\u0000b\"}}");
}

TEST_F(NotificationProcesses, AnotherProcessesPostReachesAnObserverThread) {
    ObserverThread observer(u"qk_terminate_monitor");
    EXPECT_EQ(postTool({"qk_terminate_monitor"}), 0);
    const auto received = observer.waitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, u"qk_terminate_monitor");
    EXPECT_FALSE(received[0].userInfo);
}

TEST_F(NotificationProcesses, ThePostToolRefusesPayloadsOtherThanStringsArraysAndObjects) {
    // Numbers, booleans, null, invalid or cut-off JSON, and a missing name each give exit status
    // 2.
    for (const auto& payload : {R"({"a":1})", R"(["x",true])", "null", "not json", R"({"a":)"}) {
        EXPECT_EQ(postTool({"n", payload}), 2) << payload;
    }
    EXPECT_EQ(postTool({}), 2);
}

TEST_F(NotificationProcesses, AnObserverThatExitsRemovesItsEndpoint) {
    auto counted = startObserver("qk_event", {"--count", "1"});
    auto terminated = startObserver("qk_event");
    // Each observing process has one entry under the name.
    EXPECT_EQ(space.entries("qk_event").size(), 2u);
    center().post(u"qk_event");
    // --count 1 makes the observer exit 0 after one notification, and SIGTERM also yields 0. Both
    // must leave no entry behind.
    EXPECT_EQ(counted->wait(), 0);
    kill(terminated->pid(), SIGTERM);
    EXPECT_EQ(terminated->wait(), 0);
    EXPECT_TRUE(space.entries("qk_event").empty());
}

TEST_F(NotificationProcesses, AKilledObserversEndpointIsRemovedByTheNextPost) {
    auto observer = startObserver("qk_event");
    kill(observer->pid(), SIGKILL);
    // A killed observer cannot remove its entry, so the entry stays until a post finds nobody
    // behind it.
    observer->wait();
    EXPECT_EQ(space.entries("qk_event").size(), 1u);
    center().post(u"qk_event");
    EXPECT_TRUE(space.entries("qk_event").empty());
}

TEST_F(NotificationProcesses, AStoppedObserverDelaysAPostButNeverBlocksIt) {
    ObserverThread live(u"qk_event");
    auto stopped = startObserver("qk_event");
    kill(stopped->pid(), SIGSTOP);
    // Far more than a socket buffer holds, so the write itself stalls.
    const Value big(std::u16string(1 << 20, u'x'));
    const auto start = std::chrono::steady_clock::now();
    center().post(u"qk_event", big);
    // The post must return while the stopped observer still reads nothing; 60 s is only a loose
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    ASSERT_EQ(live.waitFor(1).size(), 1u);

    // Once it runs again it drops the cut frame and takes the next one.
    kill(stopped->pid(), SIGCONT);
    center().post(u"qk_event", Value(u"next"));
    // The first line the resumed observer prints is "next", so the frame cut earlier produced no
    // line.
    EXPECT_EQ(stopped->outputLine(), R"({"name":"qk_event","userInfo":"next"})");
    EXPECT_EQ(live.waitFor(2).size(), 2u);
}

// A set-user-id-root program started by a user meets that user's processes in
// the user's own directory, whatever the environment says.
class SetUserIdNotifications : public NotificationProcesses {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to install set-user-id programs";
        // mkdtemp creates a fresh directory with a unique name; 0755 lets the test's user reach
        // the copies in it.
        char pattern[] = "/tmp/pelloran-setuid-tools-XXXXXX";
        tools_ = mkdtemp(pattern);
        chmod(tools_.c_str(), 0755);
        for (const auto& tool : {kObserveTool, kPostTool}) {
            const auto copy = tools_ / std::filesystem::path(tool).filename();
            std::filesystem::copy_file(tool, copy);
            // 04755 adds set-user-id. The copies are root's because root made them.
            chmod(copy.c_str(), 04755);
        }
        name_ = "setuid_test_" + std::to_string(getpid());
        // A user of the test's own, with the runtime directory that a login
        // session gives, so that tests running at once never share it.
        user_ = 60000 + static_cast<uid_t>(getpid() % 5000);
        runtime_ = "/run/user/" + std::to_string(user_);
        std::filesystem::create_directories("/run/user");
        // mkdir must succeed, so a directory left over from another run fails the setup instead of
        // being shared.
        ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0) << runtime_;
        ASSERT_EQ(chown(runtime_.c_str(), user_, user_), 0);
    }
    void TearDown() override {
        // After a skip, tools_ is empty and there is nothing to remove.
        if (tools_.empty()) return;
        std::filesystem::remove_all(tools_);
        if (!runtime_.empty()) std::filesystem::remove_all(runtime_);
    }

    // Where the user's processes meet when nothing in the environment says
    // otherwise.
    std::string userDirectory() const { return runtime_ + "/pelloran-notifications"; }

    // As the test's user, with a PELLORAN_NOTIFICATION_DIR that a set-user-id
    // program must ignore; the plain program is told the real directory.
    ChildProcess::Options asUser(bool setUserId) const {
        ChildProcess::Options options;
        options.user = user_;
        // The set-user-id tool gets the namespace's directory, which it must ignore. The plain
        // tool is pointed at userDirectory, so both sides meet there.
        options.environment["PELLORAN_NOTIFICATION_DIR"] =
            setUserId ? std::optional(space.directory()) : std::optional(userDirectory());
        return options;
    }
    std::string tool(const std::string& path) const {
        return tools_ / std::filesystem::path(path).filename();
    }

    std::filesystem::path tools_;
    std::string name_;
    uid_t user_ = 0;
    std::string runtime_;
};

TEST_F(SetUserIdNotifications, ASetUserIdObserverHearsItsUser) {
    auto observer = std::make_unique<ChildProcess>(
        std::vector<std::string>{tool(kObserveTool), name_, "--count", "1"}, asUser(true));
    ASSERT_EQ(observer->errorLine(), "observing " + name_);
    struct stat info {};
    const std::string nameDirectory = userDirectory() + "/" + name_;
    ASSERT_EQ(stat(nameDirectory.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, user_);  // made with the user's ids, not root's
    // The directory named in the set-user-id observer's environment must not have been created.
    EXPECT_FALSE(std::filesystem::exists(space.directory()));

    // A plain poster of the same user, told the user's directory outright.
    ChildProcess poster({kPostTool, name_, R"({"from":"user"})"}, asUser(false));
    EXPECT_EQ(poster.wait(), 0);
    EXPECT_EQ(observer->outputLine(), R"({"name":")" + name_ + R"(","userInfo":{"from":"user"}})");
    EXPECT_EQ(observer->wait(), 0);
}

TEST_F(SetUserIdNotifications, ASetUserIdPosterReachesItsUser) {
    ChildProcess observer({kObserveTool, name_, "--count", "1"}, asUser(false));
    ASSERT_EQ(observer.errorLine(), "observing " + name_);
    // The set-user-id poster, given a misleading environment, must still reach the user's
    // observer.
    ChildProcess poster({tool(kPostTool), name_, R"({"from":"root"})"}, asUser(true));
    EXPECT_EQ(poster.wait(), 0);
    EXPECT_EQ(observer.outputLine(), R"({"name":")" + name_ + R"(","userInfo":{"from":"root"}})");
}

}  // namespace
