// What another process of the user can do to the image and its folder while
// the tool runs: none of it changes what is installed or what is deleted.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/unique_fd.h"
#include "evp_md5.h"
#include "update_case.h"

namespace elevo::testing {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs the action once, as soon as a reader closes the file.
class OnClose {
  public:
    OnClose(const std::string& path, std::function<void()> action)
        : inotify_(inotify_init1(IN_CLOEXEC)), stop_(eventfd(0, EFD_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(inotify_.get(), path.c_str(), IN_CLOSE_NOWRITE), 0);
        watcher_ = std::thread([this, action = std::move(action)] {
            pollfd fds[] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            while (poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN)) {
                alignas(inotify_event) char events[4096];
                if (read(inotify_.get(), events, sizeof events) <= 0) continue;
                action();
                fired_ = true;
                return;
            }
        });
    }
    ~OnClose() { stop(); }

    void stop() {
        if (!watcher_.joinable()) return;
        const std::uint64_t one = 1;
        EXPECT_EQ(write(stop_.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
        watcher_.join();
    }
    bool fired() const { return fired_; }

  private:
    UniqueFd inotify_;
    UniqueFd stop_;
    std::atomic<bool> fired_ = false;
    std::thread watcher_;
};

using ElevoImage = ElevoUpdate;

TEST_F(ElevoImage, AFileRenamedOverTheImageOnceItIsReadChangesNothing) {
    const auto service = serve({200, digestReply(imageDigest())});
    const fs::path swap = home() / "swap";
    OnClose renameOver(imagePath(), [&] {
        std::ofstream(swap, std::ios::binary) << "bytes the service never vouched for";
        fs::rename(swap, imagePath());
    });
    const Outcome outcome = run({imagePath(), "2.1.0"});
    renameOver.stop();
    ASSERT_TRUE(renameOver.fired());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.calls, installSteps());
    expectVolumeMounted(outcome, "ext4", evpMd5(kStandInPackage));
    // Only the file that was verified is deleted, not the one in its place.
    EXPECT_EQ(readFile(imagePath()), "bytes the service never vouched for");
}

TEST_F(ElevoImage, ASymbolicLinkInPlaceOfTheImageIsNotFollowed) {
    const auto service = serve({200, digestReply(imageDigest())});
    fs::rename(imagePath(), home() / "target.dmg");
    fs::create_symlink(home() / "target.dmg", imagePath());
    const Outcome outcome = run({imagePath(), "2.1.0"});
    expectNotInstalled(outcome, user(), home());
    EXPECT_TRUE(fs::is_symlink(imagePath()));
    EXPECT_EQ(evpMd5OfFile(home() / "target.dmg"), imageDigest());
}

TEST_F(ElevoImage, AFifoInPlaceOfTheImageIsRefusedAtOnce) {
    const auto service = serve({200, digestReply(imageDigest())});
    fs::remove(imagePath());
    ASSERT_EQ(mkfifo(imagePath().c_str(), 0600), 0);
    user().own(imagePath());
    // No writer ever comes: a tool that waited on it would pass run()'s limit.
    const Outcome outcome = run({imagePath(), "2.1.0"});
    expectNotInstalled(outcome, user(), home());
    EXPECT_TRUE(fs::is_fifo(imagePath()));
}

// The folder is swapped by the first program that runs after the check (in
// the other branch the image is deleted before any program runs).
TEST_F(ElevoImage, AFolderSwappedForALinkAfterTheCheckDeletesNoOtherFile) {
    const auto service = serve({200, digestReply(imageDigest())});
    const std::string name = fs::path(imagePath()).filename();
    const fs::path downloads = home() / "downloads";
    fs::create_directories(downloads);
    fs::create_directories(home() / "victim");
    fs::rename(imagePath(), downloads / name);
    std::ofstream(home() / "victim" / name, std::ios::binary) << "root's own file";
    user().own(downloads);
    user().own(downloads / name);
    addToProgram("/usr/bin/dpkg-deb",
                 "cd home && { [ -L downloads ] || { mv downloads moved && ln -s victim downloads; }; }\n");

    const Outcome outcome = run({(downloads / name).string(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.calls, installSteps(false));
    ASSERT_TRUE(fs::is_symlink(downloads));
    EXPECT_EQ(readFile(home() / "victim" / name), "root's own file");
    EXPECT_FALSE(fs::exists(home() / "moved" / name));
}

}  // namespace
}  // namespace elevo::testing
