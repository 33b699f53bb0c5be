// What a poster connects to, and how long it waits for an observer.
#include "../linux/notification/poster.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>

#include "../linux/notification/frame.h"
#include "notification_test_support.h"
#include "scratch_folder.h"

namespace {

using namespace notification_test;
using platform::Value;
namespace poster = platform::notification_poster;

// A listening socket at the path, non-blocking, so that a test can see whether
// anybody connected.
int listenAt(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(listen(fd, 16), 0);
    return fd;
}

bool anybodyConnected(int listenFd) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return errno != EAGAIN;
    close(fd);
    return true;
}

class NotificationPoster : public ::testing::Test {
  protected:
    NotificationNamespace space;
};

// Another user could otherwise point an entry at a socket of its choice and
// have a poster (root's monitor among them) connect and talk to it.
TEST_F(NotificationPoster, EndpointsThatAreLinksOrOfAnotherUserAreNeverConnectedTo) {
    ObserverThread live(u"qk_event");
    ScratchFolder elsewhere("notification-decoy");
    const int decoy = listenAt((elsewhere / "decoy").string());
    const std::string directory = space.nameDirectory("qk_event");
    ASSERT_EQ(symlink((elsewhere / "decoy").c_str(), (directory + "/1-0-link").c_str()), 0);
    const int foreign = listenAt(directory + "/1-0-foreign");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((directory + "/1-0-foreign").c_str(), 65534, 65534), 0);
    }

    platform::DistributedNotificationCenter::defaultCenter().post(u"qk_event", Value(u"x"));
    ASSERT_EQ(live.waitFor(1).size(), 1u);
    EXPECT_FALSE(anybodyConnected(decoy)) << "followed a link";
    if (root) {
        EXPECT_FALSE(anybodyConnected(foreign)) << "connected to another user's socket";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(directory + "/1-0-link")) << "not ours to remove";
    close(decoy);
    close(foreign);
}

// An observer that takes a little now and then is still given up once the
// post's deadline has passed; the live observer has the frame all the same.
TEST_F(NotificationPoster, AnObserverThatTricklesIsGivenUpAtThePostsDeadline) {
    ObserverThread live(u"qk_event");
    const int trickler = listenAt(space.nameDirectory("qk_event") + "/1-0-trickle");
    std::atomic<bool> stop = false;
    std::thread reader([&] {
        int connection = -1;
        while (!stop) {
            if (connection < 0) connection = accept4(trickler, nullptr, nullptr, SOCK_CLOEXEC);
            char bytes[4096];
            if (connection >= 0) (void)!read(connection, bytes, sizeof bytes);
            std::this_thread::sleep_for(50ms);
        }
        if (connection >= 0) close(connection);
    });
    // Taken at 80 KiB a second, this would keep a poster busy for minutes.
    const std::string frame =
        platform::notification_frame::encode(u"qk_event", Value(std::u16string(4 << 20, u'x')));
    const auto start = std::chrono::steady_clock::now();
    poster::post(u"qk_event", poster::wholeFrame(frame));
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    reader.join();
    close(trickler);
    EXPECT_LT(took, poster::kPostDeadline + 30s);
    ASSERT_EQ(live.waitFor(1).size(), 1u);
    EXPECT_EQ(live.waitFor(1)[0].userInfo, Value(std::u16string(4 << 20, u'x')));
}

}  // namespace
