/*
 * Tests DistributedNotificationCenter against a notification directory provided by each test's
 * NotificationNamespace. An observer added for a name gets an endpoint in that name's directory,
 * and a post connects to the endpoints and sends them an encoded frame. ObserverThread runs an
 * observer on a thread of its own and collects what arrives. connectTo and sendAll let a test
 * reach an endpoint directly with hand-made frames. The cases cover order, fan-out, large
 * payloads, slow handlers, directory modes, dead endpoints and posts from another user.
 */
#include "platform/notification_center.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "../linux/notification/frame.h"
#include "notification_test_support.h"
#include "platform/exception.h"

namespace {

using namespace notification_test;
using platform::Array;
using platform::Dictionary;
using platform::DistributedNotificationCenter;
using platform::Notification;
using platform::String;
using platform::Value;

DistributedNotificationCenter& center() { return DistributedNotificationCenter::defaultCenter(); }

// Builds a userInfo whose events array holds count file-creation dictionaries, each with a
// distinct path.
Value batchOf(int count) {
    Array events;
    for (int i = 0; i < count; ++i) {
        events.push_back(
            Dictionary{{u"type", Value(u"FSE_CREATE_FILE")},
                       {u"path", Value(u"/watched/file-" + platform::ascii(std::to_string(i)))},
                       {u"vnode_type", Value(u"VREG")}});
    }
    Dictionary userInfo;
    userInfo.emplace(u"events", Value(std::move(events)));
    return userInfo;
}

// A stream socket connected to the endpoint at `path`, or -1.
int connectTo(const std::string& path) {
    // The zeroed address keeps the copied path terminated, since at most sun_path minus one bytes
    // are copied. A longer path would be cut short.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // On failure the descriptor is closed and -1 is returned, which the callers assert against.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE. The assertion expects the
    // whole frame to go out in one call.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

class NotificationCenter : public ::testing::Test {
  protected:
    // Each test gets its own namespace, which gives the directory the center uses and lists its
    // entries.
    NotificationNamespace space;
};

TEST_F(NotificationCenter, DeliversOnTheObserversThreadInPostOrder) {
    ObserverThread observer(u"qk_event");
    // Two hundred posts from one thread must arrive in the same order, all on the observer's
    // thread.
    for (int i = 0; i < 200; ++i) {
        center().post(u"qk_event",
                      Value(Dictionary{{u"n", Value(platform::ascii(std::to_string(i)))}}));
    }
    const auto received = observer.waitFor(200);
    ASSERT_EQ(received.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(received[i].name, u"qk_event");
        EXPECT_EQ(received[i].userInfo,
                  Value(Dictionary{{u"n", Value(platform::ascii(std::to_string(i)))}}));
    }
    EXPECT_TRUE(observer.allOnItsThread());
}

TEST_F(NotificationCenter, APostWithoutUserInfoArrivesWithoutUserInfo) {
    ObserverThread observer(u"qk_terminate_monitor");
    center().post(u"qk_terminate_monitor");
    const auto received = observer.waitFor(1);
    ASSERT_EQ(received.size(), 1u);
    // A post made without userInfo arrives with no userInfo at all.
    EXPECT_FALSE(received[0].userInfo);
}

TEST_F(NotificationCenter, EveryObserverOfTheNameGetsItAndOnlyThose) {
    ObserverThread first(u"qk_event"), second(u"qk_event"), other(u"qk_other");
    center().post(u"qk_event", Value(u"payload"));
    EXPECT_EQ(first.waitFor(1).size(), 1u);
    EXPECT_EQ(second.waitFor(1).size(), 1u);
    center().post(u"qk_other");
    EXPECT_EQ(other.waitFor(1).size(), 1u);
    // Waiting for a second notification stops at one, which shows that first did not get qk_other.
    EXPECT_EQ(first.waitFor(2, 200ms).size(), 1u);
}

TEST_F(NotificationCenter, ALargeBatchOfEventsArrivesWhole) {
    ObserverThread observer(u"qk_event");
    // 100000 events make a large frame, and it must compare equal after crossing the socket; the
    // wait allows up to a minute.
    const Value batch = batchOf(100000);
    center().post(u"qk_event", batch);
    const auto received = observer.waitFor(1, 60s);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].userInfo == batch);
}

TEST_F(NotificationCenter, AHandlerThatTakesItsTimeNeitherStallsPostersNorLosesBatches) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<String> handled;
    // The observer thread adds the observer and runs its own loop. The handler blocks until every
    // post has returned and stops the loop after the third batch.
    std::thread observer([&, released] {
        auto& loop = platform::RunLoop::current();
        center().addObserver(u"qk_event", [&](const Notification& notification) {
            released.wait();  // the handler is held until every post has returned
            handled.push_back(*notification.userInfo->dictionary()->at(u"tag").string());
            if (handled.size() == 3) loop.stop();
        });
        loop.run();
    });
    // Polls for up to a second until the observer's endpoint exists, so the posts are not made
    // before anyone listens.
    for (int i = 0; i < 100 && space.entries("qk_event").empty(); ++i)
        std::this_thread::sleep_for(10ms);
    // Each batch is far larger than a socket buffer.
    for (const auto* tag : {u"first", u"second", u"third"}) {
        auto batch = batchOf(20000);
        std::get<Dictionary>(batch.content).emplace(u"tag", Value(tag));
        center().post(u"qk_event", batch);
    }
    // The handler is released only after all three posts have returned, which shows that posters
    // did not wait for it. The order then shows that no batch was lost.
    release.set_value();
    observer.join();
    EXPECT_EQ(handled, (std::vector<String>{u"first", u"second", u"third"}));
}

TEST_F(NotificationCenter, ObserverOnThePostingThreadIsServedByItsOwnLoop) {
    // The post made on the observer's own thread must not block. Delivery happens only when this
    // thread's loop runs.
    auto& loop = platform::RunLoop::current();
    std::vector<Notification> received;
    const auto id =
        center().addObserver(u"self", [&](const Notification& n) { received.push_back(n); });
    center().post(u"self", Value(Array{Value(u"a")}));  // does not wait for this thread's loop
    // Runs the loop for up to a hundred turns of 100 ms each, until delivery.
    for (int i = 0; i < 100 && received.empty(); ++i) loop.runOnce(100ms);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].userInfo, Value(Array{Value(u"a")}));
    center().removeObserver(id);
}

TEST_F(NotificationCenter, APostWithNoObserverDoesNothing) {
    center().post(u"nobody_listens", Value(u"x"));
    // With no observer, a post creates no directory.
    EXPECT_FALSE(std::filesystem::exists(space.directory()));
}

TEST_F(NotificationCenter, DirectoriesAreTheUsersAloneAndNamesCannotLeaveThem) {
    // The name holds dots and slashes. Its directory is expected under the escaped spelling below,
    // with mode 0700 like the top directory.
    ObserverThread observer(u"../escape/..");
    struct stat info {};
    ASSERT_EQ(stat(space.directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
    const std::string nameDirectory = space.nameDirectory("%002E%002E%002Fescape%002F%002E%002E");
    ASSERT_EQ(stat(nameDirectory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The top directory holds only this one name directory, so nothing was made outside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(space.directory()), {}), 1);
    center().post(u"../escape/..");
    EXPECT_EQ(observer.waitFor(1).size(), 1u);
}

TEST_F(NotificationCenter, AnExistingDirectoryOpenToOthersIsNarrowedTo0700) {
    // An existing directory with mode 0777 must be narrowed when an observer is added.
    std::filesystem::create_directory(space.directory());
    chmod(space.directory().c_str(), 0777);
    ObserverThread observer(u"n");
    struct stat info {};
    ASSERT_EQ(stat(space.directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(NotificationCenter, ADirectoryOfAnotherUserIsNeverUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
    std::filesystem::create_directory(space.directory());
    // Giving the directory to uid 65534 makes it another user's. Adding an observer then throws.
    ASSERT_EQ(chown(space.directory().c_str(), 65534, 65534), 0);
    EXPECT_THROW(center().addObserver(u"n", [](const Notification&) {}), platform::Exception);
    center().post(u"n");  // a no-op, and no crash
}

TEST_F(NotificationCenter, RemovedObserversGetNothingAndLeaveNoEndpoint) {
    std::vector<Notification> received;
    const auto id =
        center().addObserver(u"gone", [&](const Notification& n) { received.push_back(n); });
    EXPECT_EQ(space.entries("gone").size(), 1u);
    // The post is queued but not yet run, and the removal must discard it too, as the runOnce
    // below delivers nothing.
    center().post(u"gone");  // queued on this thread's loop, not yet run
    center().removeObserver(id);
    // Removal deletes the endpoint at once.
    EXPECT_TRUE(space.entries("gone").empty());
    center().post(u"gone");
    platform::RunLoop::current().runOnce(200ms);
    EXPECT_TRUE(received.empty());
    center().removeObserver(id);  // twice: no effect
}

TEST_F(NotificationCenter, DeadEndpointsAreRemovedByPostersAndOtherFilesKept) {
    ObserverThread live(u"qk_event");
    // A socket that was bound and never listened: what a killed observer leaves.
    const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Bound in the name's directory beside the live observer's endpoint, so the poster finds it.
    const std::string deadPath = space.nameDirectory("qk_event") + "/1-0-dead";
    deadPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // After the close the socket file remains with nobody listening, so a connect to it is
    // refused.
    close(dead);
    std::ofstream(space.nameDirectory("qk_event") + "/not-a-socket") << "kept";
    // Three entries: the live endpoint, the dead socket and the plain file.
    ASSERT_EQ(space.entries("qk_event").size(), 3u);

    center().post(u"qk_event");
    EXPECT_EQ(live.waitFor(1).size(), 1u);
    // The poster removed the socket it could not connect to and left the regular file in place.
    EXPECT_FALSE(std::filesystem::exists(deadPath));
    EXPECT_TRUE(std::filesystem::exists(space.nameDirectory("qk_event") + "/not-a-socket"));
}

TEST_F(NotificationCenter, AnObserverWhoseThreadEndedIsRemovedAtTheNextPost) {
    // The thread adds an observer and ends without running a loop or removing the observer,
    // leaving an endpoint that no one serves.
    std::thread([] { center().addObserver(u"orphan", [](const Notification&) {}); }).join();
    ASSERT_EQ(space.entries("orphan").size(), 1u);
    center().post(u"orphan");
    // Removal may happen after the post returns, so the test polls for up to two seconds.
    for (int i = 0; i < 100 && !space.entries("orphan").empty(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(space.entries("orphan").empty());
}

TEST_F(NotificationCenter, MalformedFramesAreDroppedAndTheObserverGoesOn) {
    ObserverThread observer(u"qk_event");
    const auto entries = space.entries("qk_event");
    ASSERT_EQ(entries.size(), 1u);
    const std::string endpoint = space.nameDirectory("qk_event") + "/" + entries[0];
    const std::string good = platform::notification_frame::encode(u"qk_event", Value(u"ok"));

    // Frames start with an eight-byte length. This one announces the three bytes that follow, and
    // those bytes fail to decode.
    std::string undecodable(8, '\0');
    undecodable[0] = 3;
    undecodable += "abc";
    std::string cutShort(8, '\0');
    cutShort[1] = 1;  // announces 256 bytes, sends 3
    cutShort += "abc";
    std::string huge(8, '\xFF');  // announces 2^64-1 bytes
    // After the three bad headers come a good frame with extra bytes, a well-formed frame for
    // another name, and a connection closed with nothing sent.
    const std::vector<std::string> badFrames = {
        undecodable,
        cutShort,
        huge,
        good + "extra",
        platform::notification_frame::encode(u"other", std::nullopt),
        std::string()};
    for (const auto& bad : badFrames) {
        const int fd = connectTo(endpoint);
        ASSERT_GE(fd, 0);
        // The empty case connects and closes without sending anything.
        if (!bad.empty()) sendAll(fd, bad);
        close(fd);
    }

    // A well-formed frame written by hand is acknowledged with one byte.
    const int fd = connectTo(endpoint);
    ASSERT_GE(fd, 0);
    sendAll(fd, good);
    char ack = 0;
    EXPECT_EQ(recv(fd, &ack, 1, 0), 1);
    EXPECT_EQ(ack, 1);
    close(fd);

    center().post(u"qk_event", Value(u"after"));
    // Only the hand-written good frame and the later post arrive, in that order. Every bad frame
    // and the other name's frame were dropped.
    const auto received = observer.waitFor(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].userInfo, Value(u"ok"));
    EXPECT_EQ(received[1].userInfo, Value(u"after"));
    // A further wait shows that nothing else was delivered.
    EXPECT_EQ(observer.waitFor(3, 300ms).size(), 2u);
}

TEST_F(NotificationCenter, PostersOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to post as another user";
    ObserverThread observer(u"qk_terminate_monitor");
    // The child changes only its effective uid, posts, and exits with 0, and the observer must not
    // deliver its message.
    const pid_t child = fork();
    if (child == 0) {
        // Another user's effective id: the socket is still reachable (the file
        // checks use the real user), but the peer credentials name 65534.
        if (seteuid(65534) != 0) _exit(3);
        center().post(u"qk_terminate_monitor", Value(u"intruder"));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The owner's post afterwards must be the only delivery.
    center().post(u"qk_terminate_monitor", Value(u"owner"));
    const auto received = observer.waitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].userInfo, Value(u"owner"));
    EXPECT_EQ(observer.waitFor(2, 300ms).size(), 1u);
}

}  // namespace
