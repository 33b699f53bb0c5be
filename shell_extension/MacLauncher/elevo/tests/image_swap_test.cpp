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

// The application is quit and opened again, and what stood in place of the
// image, never opened, is still there.
void expectQuitAndReopenKeepingTheImage(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.calls,
              (std::vector<Call>{withImage({"/usr/bin/killall", "Pelloran"}),
                                 withImage({"/usr/bin/open", "/Applications/Pelloran.app"})}));
    EXPECT_TRUE(outcome.mounts.empty());
}

TEST_F(ElevoImage, AFileRenamedOverTheImageOnceItIsReadChangesNothing) {
    const auto service = serve({200, digestReply(kImageDigest)});
    const fs::path swap = folder_ / "swap";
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
    expectVerifiedCopyMounted(outcome, kImageDigest);
    // Only the file that was verified is deleted, not the one in its place.
    EXPECT_EQ(readFile(imagePath()), "bytes the service never vouched for");
}

TEST_F(ElevoImage, ASymbolicLinkInPlaceOfTheImageIsNotFollowed) {
    const auto service = serve({200, digestReply(kImageDigest)});
    fs::rename(imagePath(), folder_ / "target.dmg");
    fs::create_symlink(folder_ / "target.dmg", imagePath());
    const Outcome outcome = run({imagePath(), "2.1.0"});
    expectQuitAndReopenKeepingTheImage(outcome);
    EXPECT_TRUE(fs::is_symlink(imagePath()));
    EXPECT_EQ(readFile(folder_ / "target.dmg"), kImage);
}

TEST_F(ElevoImage, AFifoInPlaceOfTheImageIsRefusedAtOnce) {
    const auto service = serve({200, digestReply(kImageDigest)});
    fs::remove(imagePath());
    ASSERT_EQ(mkfifo(imagePath().c_str(), 0600), 0);
    // No writer ever comes: a tool that waited on it would pass run()'s limit.
    const Outcome outcome = run({imagePath(), "2.1.0"});
    expectQuitAndReopenKeepingTheImage(outcome);
    EXPECT_TRUE(fs::is_fifo(imagePath()));
}

class ElevoImageFolder : public ElevoUpdate, public ::testing::WithParamInterface<bool> {};

TEST_P(ElevoImageFolder, SwappedForALinkAfterTheCheckDeletesNoOtherFile) {
    const bool installs = GetParam();
    const auto service = serve({200, digestReply(installs ? kImageDigest : kEmptyDigest)});
    fs::remove(imagePath());
    const std::string name = fs::path(imagePath()).filename();
    fs::create_directories(folder_ / "downloads");
    fs::create_directories(folder_ / "victim");
    std::ofstream(folder_ / "downloads" / name, std::ios::binary) << kImage;
    std::ofstream(folder_ / "victim" / name, std::ios::binary) << "root's own file";
    // The first program that runs after the check swaps the folder.
    const std::string swapFolder =
        "[ -L downloads ] || { mv downloads moved && ln -s victim downloads; }\n";
    addToProgram("/usr/bin/hdiutil", swapFolder);
    addToProgram("/usr/bin/killall", swapFolder);

    const Outcome outcome = run({(folder_ / "downloads" / name).string(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.calls, installs ? installSteps(false) : quitAndReopenSteps(false));
    ASSERT_TRUE(fs::is_symlink(folder_ / "downloads"));
    EXPECT_EQ(readFile(folder_ / "victim" / name), "root's own file");
    EXPECT_FALSE(fs::exists(folder_ / "moved" / name));
}

INSTANTIATE_TEST_SUITE_P(Branches, ElevoImageFolder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Install" : "QuitAndReopen"; });

}  // namespace
}  // namespace elevo::testing
