// What a user who can have the tool started may hand it: only that user's own
// image is read or deleted, its size is bounded, a staging failure harms no
// image, and only that user's application is ended.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "evp_md5.h"
#include "support/loop_image.h"
#include "update_case.h"

namespace elevo::testing {
namespace {

namespace fs = std::filesystem;

using ElevoUserRights = ElevoUpdate;

// An image that is the user's but not what the tool may take is refused
// unread: nothing installed, the application quit and opened again.
TEST_F(ElevoUserRights, AnImageOfRootsIsNeitherReadNorDeleted) {
    // As `elevo /etc/<file> 1.0` would name one.
    const auto service = serve({200, digestReply(imageDigest())});
    ASSERT_EQ(lchown(imagePath().c_str(), 0, 0), 0);
    expectNotInstalled(run({imagePath(), "2.1.0"}), user(), home());
    EXPECT_TRUE(imageExists());
}

TEST_F(ElevoUserRights, AHardLinkedImageIsNeitherReadNorDeleted) {
    const auto service = serve({200, digestReply(imageDigest())});
    fs::create_hard_link(imagePath(), home() / "second name");
    expectNotInstalled(run({imagePath(), "2.1.0"}), user(), home());
    EXPECT_TRUE(imageExists());
    EXPECT_TRUE(fs::exists(home() / "second name"));
}

TEST_F(ElevoUserRights, AnImageInAFolderOfSomeoneElsesIsNeitherReadNorDeleted) {
    // The user's own file, in a sticky folder that everyone can write.
    const auto service = serve({200, digestReply(imageDigest())});
    const fs::path shared = folder_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::rename(imagePath(), shared / "update image.dmg");
    expectNotInstalled(run({(shared / "update image.dmg").string(), "2.1.0"}), user(), home());
    EXPECT_TRUE(fs::exists(shared / "update image.dmg"));
}

TEST_F(ElevoUserRights, ASparseImageOverTheLimitIsNotCopied) {
    // Even with the digest the service publishes for it.
    const auto size = static_cast<off_t>(ELEVO_IMAGE_SIZE_LIMIT) * 4;
    ASSERT_EQ(truncate(imagePath().c_str(), size), 0);
    const auto service = serve({200, digestReply(evpMd5OfFile(imagePath()))});
    const Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    expectQuitAndReopen(outcome, user(), home());
    EXPECT_TRUE(outcome.mounts.empty());
    EXPECT_FALSE(imageExists());
}

TEST_F(ElevoUserRights, AnImageAtTheLimitIsCopiedSparse) {
    // The volume, a few MiB of mostly zeros, grown to the limit with a hole.
    const auto size = static_cast<off_t>(ELEVO_IMAGE_SIZE_LIMIT);
    ASSERT_EQ(truncate(imagePath().c_str(), size), 0);
    const auto service = serve({200, digestReply(evpMd5OfFile(imagePath()))});
    // The copy's own room on disk, seen while its volume is mounted.
    addToProgram("/usr/bin/dpkg-deb",
                 "stat -c %b \"$(dirname \"$(dirname \"$3\")\")/update.dmg\" >copy-blocks\n");
    const Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.calls, installSteps());
    std::ifstream blocks(folder_ / "copy-blocks");
    long count = -1;
    blocks >> count;
    EXPECT_GT(count, 0);
    EXPECT_LE(count * 512, size / 2);
    EXPECT_FALSE(imageExists());
}

// A staging folder on a small file system of its own, private to this case.
class ElevoStaging : public ElevoUpdate {
  protected:
    void SetUp() override {
        ElevoUpdate::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        disk_ = std::make_unique<platform::fsevents::testing::LoopImage>(folder_.string());
        ASSERT_TRUE(disk_->mount(staging().string()));
        fs::permissions(staging(), fs::perms::owner_all);
    }
    void TearDown() override {
        ElevoUpdate::TearDown();
        disk_.reset();
    }

    // Fills the staging file system until less than `left` bytes are free.
    void fillStagingLeaving(off_t left) const {
        struct statvfs room {};
        ASSERT_EQ(statvfs(staging().c_str(), &room), 0);
        const off_t free = static_cast<off_t>(room.f_bavail * room.f_frsize);
        ASSERT_GT(free, left);
        const int filler = open((staging() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(filler, 0);
        EXPECT_EQ(fallocate(filler, 0, 0, free - left), 0);
        close(filler);
    }

    std::unique_ptr<platform::fsevents::testing::LoopImage> disk_;
};

TEST_F(ElevoStaging, NoRoomLeavesAGoodImageAloneAndEndsWithStatusOne) {
    std::string image(1 << 20, 'x');
    writeImage(image);
    fillStagingLeaving(256 << 10);
    const auto service = serve({200, digestReply(evpMd5OfFile(imagePath()))});
    const Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.calls.empty());
    EXPECT_EQ(outcome.output, "");
    EXPECT_TRUE(imageExists());
}

TEST_F(ElevoUpdate, AMissingStagingFolderLeavesAGoodImageAloneAndEndsWithStatusOne) {
    fs::remove(staging());
    const auto service = serve({200, digestReply(imageDigest())});
    const Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.calls.empty());
    EXPECT_EQ(outcome.output, "");
    EXPECT_TRUE(imageExists());
    fs::create_directory(staging());
}

// A copy of the named child, "Pelloran", run by a user: it lives until its
// standard input ends or a signal ends it.
class PelloranProcess {
  public:
    PelloranProcess(const fs::path& folder, uid_t user, gid_t group) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
        const fs::path program = folder / "Pelloran";
        fs::copy_file(NAMED_CHILD, program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::owner_all | fs::perms::others_exec);
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(126);
            execl(program.c_str(), "Pelloran", nullptr);
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        input_ = input[1];
        char ready[6];
        if (read(output[0], ready, sizeof ready) != sizeof ready) ADD_FAILURE() << "no Pelloran";
        close(output[0]);
    }
    ~PelloranProcess() {
        close(input_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    PelloranProcess(const PelloranProcess&) = delete;
    PelloranProcess& operator=(const PelloranProcess&) = delete;

    // The signal that ended it within a few seconds; 0 when it still runs.
    int endingSignal() {
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool ended_ = false;
};

TEST_F(ElevoUserRights, OnlyTheInvokingUsersApplicationIsEnded) {
    const auto service = serve({200, digestReply(kEmptyDigest)});
    PelloranProcess own(folder_ / "own", user().uid(), user().gid());
    PelloranProcess others(folder_ / "others", 65534, 65534);
    const Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(own.endingSignal(), SIGTERM);
    EXPECT_EQ(others.endingSignal(), 0);
    EXPECT_FALSE(imageExists());
    expectQuitAndReopen(outcome, user(), home());
}

TEST_F(ElevoUserRights, TheApplicationStartsInTheUsersDesktopSession) {
    // The user's runtime folder as logind makes it, with a session bus in it.
    const fs::path runtime = "/run/user/" + std::to_string(user().uid());
    fs::create_directories(runtime);
    struct RemoveAtEnd {
        fs::path path;
        ~RemoveAtEnd() { fs::remove_all(path); }
    } removeRuntime{runtime};
    user().own(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const int bus = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (runtime / "bus").c_str());
    ASSERT_EQ(bind(bus, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(bus);

    const auto service = serve({200, digestReply(kEmptyDigest)});
    const Outcome outcome = run({imagePath(), "2.1.0"});
    expectQuitAndReopen(outcome, user(), home());
    ASSERT_EQ(outcome.starts.size(), 1u);
    Start start = outcome.starts[0];
    EXPECT_EQ(start["env:XDG_RUNTIME_DIR"], runtime.string());
    EXPECT_EQ(start["env:DBUS_SESSION_BUS_ADDRESS"], "unix:path=" + (runtime / "bus").string());
}

}  // namespace
}  // namespace elevo::testing
