// The event device across mounts, losses and users, on ext4 loop images of
// the tests' own: needs root. fanotify sees the whole machine, so every check
// looks only at paths under the test's own mounts.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fsevents.h"
#include "scratch_folder.h"
#include "support/fsevents_records.h"
#include "support/loop_image.h"

namespace {

namespace fse = platform::fsevents;
using fse::testing::DecodedRecord;
using fse::testing::LoopImage;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::int8_t, fse::kEventTypeCount> kMonitorTypes = {1, 1, 1, 1, 1, 1,
                                                                         0, 1, 0, 0, 0};

// A cloned stream with extended info, closed when the object goes.
class Stream {
  public:
    Stream() {
        const int device = fse::open(fse::kDevicePath, O_RDONLY);
        if (device < 0) return;
        fse::CloneRequest request{kMonitorTypes.data(), fse::kEventTypeCount, 4096, &fd_};
        if (fse::ioctl(device, fse::kCloneRequest, &request) != 0) fd_ = -1;
        fse::close(device);
        if (fd_ >= 0 && fse::ioctl(fd_, fse::kWantExtendedInfo, nullptr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Stream() {
        if (fd_ >= 0) ::close(fd_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    int fd() const { return fd_; }

  private:
    std::int32_t fd_ = -1;
};

// What a stream said about the paths under some folders.
struct Seen {
    std::vector<DecodedRecord> records;  // in order, only those under the folders
    bool dropped = false;                // anywhere on the machine

    bool has(int type, const std::string& path) const {
        for (const DecodedRecord& record : records) {
            if (record.type() == type && record.paths[0] == path) return true;
        }
        return false;
    }
    bool mentions(const std::string& path) const {
        for (const DecodedRecord& record : records) {
            for (const std::string& named : record.paths) {
                if (named == path) return true;
            }
        }
        return false;
    }
};

bool under(const std::string& path, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (path.rfind(folder + "/", 0) == 0) return true;
    }
    return false;
}

// Reads until `done` holds or `limit` has passed; true when it held.
bool readUntil(int stream, const std::vector<std::string>& folders, Seen& seen,
               const std::function<bool(const Seen&)>& done,
               Clock::duration limit = std::chrono::seconds(20)) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done(seen)) {
        if (Clock::now() > deadline) return false;
        const auto packet = fse::testing::readPacket(stream, 50);
        if (!packet) continue;
        const auto records = fse::testing::decodeRecords(*packet);
        if (!records) {
            ADD_FAILURE() << "a packet holds whole records only";
            return false;
        }
        for (const DecodedRecord& record : *records) {
            if (record.dropped()) seen.dropped = true;
            if (!record.dropped() && under(record.paths[0], folders)) seen.records.push_back(record);
        }
    }
    return true;
}

void touch(const std::string& path, const std::string& text = "") {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    if (!text.empty()) {
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    ::close(fd);
}

// Makes files named `stem`0, 1, ... one by one until the stream reports one
// of them as created: the stream marks a file system when it sees the mount
// table change, a moment after the mount. Returns the path reported, or "".
std::string firstReported(int stream, const std::string& folder, const std::string& stem,
                          Seen& seen) {
    std::vector<std::string> made;
    std::string reported;
    const auto anyMade = [&](const Seen& s) {
        for (const std::string& path : made) {
            if (s.has(fse::kCreateFile, path)) reported = path;
        }
        return !reported.empty();
    };
    for (int attempt = 0; attempt < 100 && reported.empty(); ++attempt) {
        made.push_back(folder + "/" + stem + std::to_string(attempt));
        touch(made.back());
        readUntil(stream, {folder}, seen, anyMade, std::chrono::milliseconds(100));
    }
    return reported;
}

// Runs `reader` on a stream of its own in a child process that stays stopped
// while `act` runs, so that the stream reads what `act` did only afterwards,
// as a reader descheduled during a burst would. Returns the child's exit
// status, or -1.
int readAfterwards(const std::function<int(int stream)>& reader, const std::function<void()>& act) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        Stream stream;
        const char byte = stream.fd() >= 0 ? 1 : 0;
        if (::write(ready[1], &byte, 1) != 1 || !byte) ::_exit(99);
        ::_exit(reader(stream.fd()));
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    int status = 0;
    if (started && ::kill(child, SIGSTOP) == 0 &&
        ::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
        act();
    }
    ::kill(child, SIGCONT);
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class FsEventsMounts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "loop mounts and the event device need root";
        // Searchable by every user, as the folders above a volume are.
        ::chmod(scratch_.path().c_str(), 0755);
        if (!image_.available()) GTEST_SKIP() << "no mkfs.ext4 or no loop device here";
    }

    std::string at(const std::string& name) const { return (scratch_ / name).string(); }

    ScratchFolder scratch_{"fsevents-mounts"};
    LoopImage image_{scratch_.path().string()};
};

TEST_F(FsEventsMounts, AFileSystemMountedAgainIsWatchedAgainWhereverItIs) {
    const std::string first = at("first"), second = at("second");
    ASSERT_TRUE(image_.mount(first));
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    Seen seen;
    EXPECT_NE(firstReported(stream.fd(), first, "before", seen), "");

    ASSERT_TRUE(image_.unmount(first));
    ASSERT_TRUE(image_.mount(first));
    EXPECT_NE(firstReported(stream.fd(), first, "same-place", seen), "")
        << "mounted again at the same point";

    ASSERT_TRUE(image_.unmount(first));
    ASSERT_TRUE(image_.mount(second));
    ASSERT_EQ(::mkdir((second + "/d").c_str(), 0755), 0);
    EXPECT_NE(firstReported(stream.fd(), second + "/d", "elsewhere", seen), "")
        << "mounted again at another point";
}

TEST_F(FsEventsMounts, PathsAreReportedUnderAMountThatStillExists) {
    const std::string first = at("first"), second = at("second");
    ASSERT_TRUE(image_.mount(first));
    ASSERT_TRUE(image_.mount(second));
    ASSERT_EQ(::mkdir((first + "/d").c_str(), 0755), 0);
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    Seen seen;
    // The directory is looked up, and kept, under one of the two mounts.
    touch(first + "/d/known");
    ASSERT_TRUE(readUntil(stream.fd(), {first, second}, seen, [&](const Seen& s) {
        return s.has(fse::kCreateFile, first + "/d/known") ||
               s.has(fse::kCreateFile, second + "/d/known");
    }));
    const bool keptUnderFirst = seen.has(fse::kCreateFile, first + "/d/known");
    const std::string gone = keptUnderFirst ? first : second;
    const std::string stays = keptUnderFirst ? second : first;
    ASSERT_TRUE(image_.unmount(gone));

    // Files are made until one is reported; a record may come after its
    // attempt gave up.
    Seen after;
    std::vector<std::string> names;
    bool reportedUnderGone = false;
    bool reported = false;
    const auto settled = [&](const Seen& s) {
        for (const std::string& name : names) {
            reportedUnderGone = reportedUnderGone || s.mentions(gone + name);
            reported = reported || s.has(fse::kCreateFile, stays + name);
        }
        return reported || reportedUnderGone;
    };
    for (int attempt = 0; attempt < 100 && !reported && !reportedUnderGone; ++attempt) {
        names.push_back("/d/after" + std::to_string(attempt));
        touch(stays + names.back());
        readUntil(stream.fd(), {first, second}, after, settled, std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(reportedUnderGone) << "a path under the unmounted " << gone;
    EXPECT_TRUE(reported);
}

TEST_F(FsEventsMounts, RemovingATreeMadeBeforeTheStartLosesNoDeletionSilently) {
    const std::string mount = at("mnt");
    ASSERT_TRUE(image_.mount(mount));
    std::vector<std::string> files;
    for (int top = 0; top < 5; ++top) {
        const std::string a = mount + "/t/a" + std::to_string(top);
        ASSERT_TRUE(fse::testing::run("mkdir -p " + fse::testing::quoted(a + "/b/c")));
        for (int i = 0; i < 40; ++i) {
            for (const std::string& folder : {a, a + "/b", a + "/b/c"}) {
                files.push_back(folder + "/f" + std::to_string(i));
                touch(files.back());
            }
        }
    }
    const std::string sentinel = mount + "/sentinel";
    constexpr int kAll = 0, kLossReported = 1, kSilentLoss = 2, kNoEnd = 3;
    // The stream reads the deletions once the whole tree is gone: none of
    // its folders can be looked up any more.
    const int status = readAfterwards(
        [&](int stream) {
            Seen seen;
            if (!readUntil(stream, {mount}, seen,
                           [&](const Seen& s) { return s.has(fse::kCreateDir, sentinel); })) {
                return kNoEnd;
            }
            for (const std::string& file : files) {
                if (!seen.has(fse::kDelete, file)) return seen.dropped ? kLossReported : kSilentLoss;
            }
            return seen.has(fse::kDelete, mount + "/t") ? kAll : kSilentLoss;
        },
        [&] {
            fse::testing::run("rm -rf " + fse::testing::quoted(mount + "/t"));
            ::mkdir(sentinel.c_str(), 0755);
        });
    EXPECT_NE(status, kSilentLoss) << "deletions vanished without a dropped record";
    // A loss may come of the rest of the machine, which the kernel's queue
    // also held while the reader was stopped.
    EXPECT_TRUE(status == kAll || status == kLossReported) << "status " << status;
}

TEST_F(FsEventsMounts, ContentModifiedIsReportedOnlyForAFileThatWasWritten) {
    const std::string mount = at("mnt");
    ASSERT_TRUE(image_.mount(mount));
    touch(mount + "/existing");
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    touch(mount + "/unwritten");
    touch(mount + "/written", "text");
    touch(mount + "/existing");  // opened for writing, closed unwritten
    const std::string sentinel = mount + "/sentinel";
    ASSERT_EQ(::mkdir(sentinel.c_str(), 0755), 0);
    Seen seen;
    ASSERT_TRUE(readUntil(stream.fd(), {mount}, seen,
                          [&](const Seen& s) { return s.has(fse::kCreateDir, sentinel); }));
    EXPECT_TRUE(seen.has(fse::kCreateFile, mount + "/unwritten"));
    EXPECT_FALSE(seen.has(fse::kContentModified, mount + "/unwritten"));
    EXPECT_TRUE(seen.has(fse::kCreateFile, mount + "/written"));
    EXPECT_TRUE(seen.has(fse::kContentModified, mount + "/written"));
    EXPECT_FALSE(seen.mentions(mount + "/existing"));
}

// The flags the kernel keeps for this process's fanotify group.
std::optional<unsigned> fanotifyGroupFlags() {
    for (int fd = 0; fd < 1024; ++fd) {
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
        if (std::string(target) != "anon_inode:[fanotify]") continue;
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
        for (std::string word; info >> word;) {
            if (word == "fanotify") {
                std::string flags;
                info >> flags;  // "flags:<hex>"
                return std::stoul(flags.substr(flags.find(':') + 1), nullptr, 16);
            }
        }
    }
    return std::nullopt;
}

int maxQueuedEvents() {
    std::ifstream limit("/proc/sys/fs/fanotify/max_queued_events");
    int events = 16384;
    limit >> events;
    return events;
}

TEST_F(FsEventsMounts, AStoppedReaderCostsAReportedOverflowNotKernelMemory) {
    const std::string mount = at("mnt");
    ASSERT_TRUE(image_.mount(mount));
    // A reader stopped while more events than the kernel queues happen, then
    // let go, must be told of the loss. No stream of this process may live
    // while the reader's process is forked: a thread of it could hold a lock
    // that the child would then wait for for ever.
    const int events = maxQueuedEvents() + 2000;
    const int status = readAfterwards(
        [&](int stream) {
            Seen seen;
            return readUntil(stream, {mount}, seen, [](const Seen& s) { return s.dropped; },
                             std::chrono::seconds(60))
                       ? 0
                       : 1;
        },
        [&] {
            for (int i = 0; i < events / 2; ++i) {
                const std::string path = mount + "/o" + std::to_string(i);
                ::close(::open(path.c_str(), O_CREAT | O_RDONLY | O_CLOEXEC, 0644));
                ::unlink(path.c_str());
            }
        });
    EXPECT_EQ(status, 0) << "the overflow was never reported";

    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    const auto flags = fanotifyGroupFlags();
    ASSERT_TRUE(flags);
    constexpr unsigned kUnlimitedQueue = 0x10;
    EXPECT_EQ(*flags & kUnlimitedQueue, 0u) << "the kernel's queue keeps its bound";
}

TEST_F(FsEventsMounts, AFailedPollInsideTheDeviceIsReportedAndTheStreamGoesOn) {
    const std::string mount = at("mnt");
    ASSERT_TRUE(image_.mount(mount));
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    // Every thread of the stream has run once: nothing but the failing poll
    // is left to need a new descriptor (a sanitizer's checks may need some).
    const std::string before = mount + "/before";
    ASSERT_EQ(::mkdir(before.c_str(), 0755), 0);
    Seen warm;
    ASSERT_TRUE(readUntil(stream.fd(), {mount}, warm,
                          [&](const Seen& s) { return s.has(fse::kCreateDir, before); }));
    // poll fails with EINVAL while it is given more descriptors than the
    // process may have open; an event makes the stream's threads poll again.
    // A loaded machine may not run them while the limit is low, so the window
    // is opened again, with a new event, until the loss is seen.
    rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit low = limit;
    low.rlim_cur = 1;
    Seen seen;
    for (int attempt = 0; attempt < 30 && !seen.dropped; ++attempt) {
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        const int made = ::mkdir((mount + "/during" + std::to_string(attempt)).c_str(), 0755);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        ASSERT_EQ(made, 0);
        readUntil(stream.fd(), {mount}, seen, [](const Seen& s) { return s.dropped; },
                  std::chrono::seconds(2));
    }
    EXPECT_TRUE(seen.dropped) << "the failure is reported as a loss";
    // The stream goes on: changes made after the loss reach the reader. A
    // change made at once after it has gone missing on a busy machine, so a
    // few are made in turn until one arrives.
    bool wentOn = false;
    for (int attempt = 0; attempt < 10 && !wentOn; ++attempt) {
        const std::string after = mount + "/after" + std::to_string(attempt);
        ASSERT_EQ(::mkdir(after.c_str(), 0755), 0);
        wentOn = readUntil(stream.fd(), {mount}, seen,
                           [&](const Seen& s) { return s.has(fse::kCreateDir, after); },
                           std::chrono::seconds(2));
    }
    EXPECT_TRUE(wentOn) << "the stream goes on";
}

TEST_F(FsEventsMounts, AMonitorOfAnotherRealUserSeesOnlyWhatThatUserReaches) {
    const std::string mount = at("mnt");
    ASSERT_TRUE(image_.mount(mount));
    const std::string open = mount + "/open", closed = mount + "/private";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As a set-user-id root program started by "nobody".
        if (::setresuid(65534, 0, 0) != 0) ::_exit(9);
        Stream stream;
        const char byte = stream.fd() >= 0 ? 1 : 0;
        if (::write(ready[1], &byte, 1) != 1 || !byte) ::_exit(8);
        Seen seen;
        if (!readUntil(stream.fd(), {mount}, seen,
                       [&](const Seen& s) { return s.has(fse::kCreateFile, open + "/last"); })) {
            ::_exit(1);
        }
        ::_exit(seen.mentions(closed + "/secret") ? 2 : seen.mentions(open + "/shown") ? 0 : 3);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(byte, 1);
    touch(closed + "/secret");
    touch(open + "/shown");
    touch(open + "/last");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "a name in a folder the user cannot search was reported";
    EXPECT_NE(WEXITSTATUS(status), 3) << "a name the user can reach was not reported";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FsEventsMounts, RootsMonitorSeesEverything) {
    const std::string mount = at("mnt");
    ASSERT_TRUE(image_.mount(mount));
    const std::string closed = mount + "/private";
    ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    touch(closed + "/secret");
    Seen seen;
    EXPECT_TRUE(readUntil(stream.fd(), {mount}, seen, [&](const Seen& s) {
        return s.has(fse::kCreateFile, closed + "/secret");
    }));
}

// What a user does in a folder, and the records that says it.
struct Expected {
    int type;
    std::string path;
    std::string second;
};

std::vector<Expected> operate(const std::string& folder) {
    const std::string f = folder + "/f", g = folder + "/g", d = folder + "/d", h = folder + "/h";
    touch(f, "text");
    EXPECT_EQ(::rename(f.c_str(), g.c_str()), 0);
    EXPECT_EQ(::mkdir(d.c_str(), 0755), 0);
    EXPECT_EQ(::rename(g.c_str(), (d + "/g").c_str()), 0);
    EXPECT_EQ(::link((d + "/g").c_str(), h.c_str()), 0);
    EXPECT_EQ(::symlink("d/g", (folder + "/s").c_str()), 0);
    EXPECT_EQ(::chmod(h.c_str(), 0600), 0);
    EXPECT_EQ(::unlink((d + "/g").c_str()), 0);
    EXPECT_EQ(::rmdir(d.c_str()), 0);
    return {{fse::kCreateFile, f, ""},     {fse::kContentModified, f, ""},
            {fse::kRename, f, g},          {fse::kCreateDir, d, ""},
            {fse::kRename, g, d + "/g"},   {fse::kCreateFile, h, ""},
            {fse::kCreateFile, folder + "/s", ""}, {fse::kStatChanged, h, ""},
            {fse::kDelete, d + "/g", ""},  {fse::kDelete, d, ""}};
}

bool reportsAll(const Seen& seen, const std::vector<Expected>& expected) {
    return std::all_of(expected.begin(), expected.end(), [&](const Expected& e) {
        return std::any_of(seen.records.begin(), seen.records.end(), [&](const DecodedRecord& r) {
            return r.type() == e.type && r.paths[0] == e.path &&
                   (e.second.empty() || (r.paths.size() == 2 && r.paths[1] == e.second));
        });
    });
}

std::string missing(const Seen& seen, const std::vector<Expected>& expected) {
    std::string text;
    for (const Expected& e : expected) {
        if (!reportsAll(seen, {e})) text += std::to_string(e.type) + " " + e.path + " " + e.second + "\n";
    }
    return text;
}

// Every layout a desktop mounts its file systems in, each on real mounts.
class FsEventsLayouts : public FsEventsMounts {
  protected:
    // Waits until `folder` is watched, makes the full set of changes there,
    // and expects each reported at the path the user used, and nothing at
    // a path under any of `never`.
    void expectReportedAsUsed(int stream, const std::string& folder,
                              const std::vector<std::string>& never = {}) {
        std::vector<std::string> folders = never;
        folders.push_back(folder);
        Seen seen;
        ASSERT_NE(firstReported(stream, folder, "warm", seen), "") << folder;
        const std::vector<Expected> expected = operate(folder);
        EXPECT_TRUE(readUntil(stream, folders, seen,
                              [&](const Seen& s) { return reportsAll(s, expected); }))
            << "not reported:\n" << missing(seen, expected);
        for (const std::string& path : never) EXPECT_FALSE(seenUnder(seen, path)) << path;
    }

    // Whether the stream asked for a rescan of `path`.
    static bool rescanned(const Seen& seen, const std::string& path) {
        return std::any_of(seen.records.begin(), seen.records.end(), [&](const DecodedRecord& r) {
            return (r.typeWord & fse::kCombinedEvents) && r.paths[0] == path;
        });
    }

    static bool seenUnder(const Seen& seen, const std::string& folder) {
        return std::any_of(seen.records.begin(), seen.records.end(), [&](const DecodedRecord& r) {
            return std::any_of(r.paths.begin(), r.paths.end(), [&](const std::string& path) {
                return path.rfind(folder + "/", 0) == 0;
            });
        });
    }

    // A btrfs file system with the subvolume @home, a subvolume nested in
    // it, and the top level mounted at "top".
    void makeSubvolumes() {
        ASSERT_TRUE(btrfs_.available()) << "no mkfs.btrfs or no loop device here";
        ASSERT_TRUE(btrfs_.mount(at("top")));
        ASSERT_TRUE(fse::testing::run("btrfs subvolume create " + fse::testing::quoted(at("top/@home"))));
        ASSERT_TRUE(fse::testing::run("btrfs subvolume create " +
                                      fse::testing::quoted(at("top/@home/nested"))));
    }

    // An overlay at "overlay" over layers on the ext4 image, its lower layer
    // holding the file "old".
    void mountOverlay(const std::string& moreOptions) {
        ASSERT_TRUE(image_.mount(at("layers")));
        for (const char* folder : {"lower", "upper", "work"}) {
            ASSERT_EQ(::mkdir(at(std::string("layers/") + folder).c_str(), 0755), 0);
        }
        touch(at("layers/lower/old"));
        ASSERT_TRUE(mounts_.mount("-t overlay overlay -o " +
                                      fse::testing::quoted("lowerdir=" + at("layers/lower") +
                                                           ",upperdir=" + at("layers/upper") +
                                                           ",workdir=" + at("layers/work") +
                                                           moreOptions),
                                  at("overlay")));
    }

    LoopImage btrfs_{scratch_.path().string(), "btrfs"};
    fse::testing::ScratchMounts mounts_;
};

TEST_F(FsEventsLayouts, BtrfsSubvolumesMountedAloneAreWatchedThroughAPrivateTopLevel) {
    ASSERT_NO_FATAL_FAILURE(makeSubvolumes());
    ASSERT_TRUE(btrfs_.unmount(at("top")));
    const std::string home = at("home");
    ASSERT_TRUE(btrfs_.mount(home, "subvol=@home"));
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    Seen seen;
    ASSERT_TRUE(fse::testing::run("btrfs subvolume snapshot " + fse::testing::quoted(home) + " " +
                                  fse::testing::quoted(home + "/snapshot")));
    EXPECT_TRUE(readUntil(stream.fd(), {home}, seen, [&](const Seen& s) {
        return s.has(fse::kCreateDir, home + "/snapshot");
    }));
    expectReportedAsUsed(stream.fd(), home, {"/@home", "/nested"});
    expectReportedAsUsed(stream.fd(), home + "/nested", {"/@home", "/nested"});
    expectReportedAsUsed(stream.fd(), home + "/snapshot", {"/@home"});
    // The top level's mount is the monitor's own: no one else sees it.
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    int btrfsMounts = 0;
    while (std::getline(table, line)) btrfsMounts += line.find(btrfs_.device()) != std::string::npos;
    EXPECT_EQ(btrfsMounts, 1);
}

TEST_F(FsEventsLayouts, ASubvolumeBesideItsTopLevelIsReportedWhereTheUserWorks) {
    ASSERT_NO_FATAL_FAILURE(makeSubvolumes());
    const std::string home = at("home");
    ASSERT_TRUE(btrfs_.mount(home, "subvol=@home"));
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    expectReportedAsUsed(stream.fd(), home, {at("top/@home")});
    // Where the user works through the top level, that is the path.
    expectReportedAsUsed(stream.fd(), at("top"), {home});
}

TEST_F(FsEventsLayouts, ABindMountOfASubfolderIsReportedUnderItself) {
    ASSERT_TRUE(image_.mount(at("whole")));
    ASSERT_EQ(::mkdir(at("whole/sub").c_str(), 0755), 0);
    ASSERT_TRUE(mounts_.mount("--bind " + fse::testing::quoted(at("whole/sub")), at("bound")));
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    expectReportedAsUsed(stream.fd(), at("bound"), {at("whole/sub")});
}

TEST_F(FsEventsLayouts, ChangesOutsideTheOnlyMountsRootAreARescanOfItNeverAPathOnRoot) {
    ASSERT_TRUE(image_.mount(at("whole")));
    ASSERT_EQ(::mkdir(at("whole/sub").c_str(), 0755), 0);
    const std::string bound = at("bound");
    ASSERT_TRUE(mounts_.mount("--bind " + fse::testing::quoted(at("whole/sub")), bound));
    // The whole file system stays reachable here only, out of every table.
    const int whole = ::open(at("whole").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(whole, 0);
    ASSERT_TRUE(fse::testing::run("umount -l " + fse::testing::quoted(at("whole"))));
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    expectReportedAsUsed(stream.fd(), bound, {"/elsewhere"});
    Seen seen;
    ASSERT_EQ(::mkdirat(whole, "elsewhere", 0755), 0);
    ::close(whole);
    EXPECT_TRUE(readUntil(stream.fd(), {"/elsewhere", scratch_.path().string()}, seen,
                          [&](const Seen& s) { return rescanned(s, bound); }))
        << "a rescan of the mount point";
    EXPECT_FALSE(seenUnder(seen, "/elsewhere"));
}

TEST_F(FsEventsLayouts, TmpfsIsWatched) {
    ASSERT_TRUE(mounts_.mount("-t tmpfs tmpfs", at("tmpfs")));
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    expectReportedAsUsed(stream.fd(), at("tmpfs"));
}

TEST_F(FsEventsLayouts, AnOverlayWithAnExportedIndexIsReportedUnderItself) {
    ASSERT_NO_FATAL_FAILURE(mountOverlay(",index=on,nfs_export=on"));
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    expectReportedAsUsed(stream.fd(), at("overlay"));
    Seen seen;
    ASSERT_EQ(::unlink(at("overlay/old").c_str()), 0);
    EXPECT_TRUE(readUntil(stream.fd(), {at("overlay")}, seen, [&](const Seen& s) {
        return s.has(fse::kDelete, at("overlay/old"));
    })) << "a lower file deleted is a deletion";
}

TEST_F(FsEventsLayouts, APlainOverlayShowsNoneOfItsUpperLayersInternals) {
    ASSERT_NO_FATAL_FAILURE(mountOverlay(""));
    const std::string overlay = at("overlay");
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    Seen seen;
    ASSERT_NE(firstReported(stream.fd(), at("layers"), "warm", seen), "");
    // A lower file deleted: a whiteout made in the work folder, renamed into
    // the upper one. None of it is a change at the overlay's own paths.
    ASSERT_EQ(::unlink((overlay + "/old").c_str()), 0);
    touch(at("layers/marker"));
    ASSERT_TRUE(readUntil(stream.fd(), {at("layers"), overlay}, seen, [&](const Seen& s) {
        return s.has(fse::kCreateFile, at("layers/marker"));
    }));
    EXPECT_FALSE(seenUnder(seen, overlay));
}

TEST_F(FsEventsLayouts, AFileSystemTheKernelRefusesKeepsNoOtherFromBeingFollowed) {
    ASSERT_TRUE(mounts_.mount("-t ramfs ramfs", at("ramfs")));
    // And a file system that can only be marked through a mount of its own.
    ASSERT_NO_FATAL_FAILURE(makeSubvolumes());
    ASSERT_TRUE(btrfs_.unmount(at("top")));
    ASSERT_TRUE(btrfs_.mount(at("home"), "subvol=@home"));
    const std::string mount = at("mnt");
    ASSERT_TRUE(image_.mount(mount));
    Stream stream;
    ASSERT_GE(stream.fd(), 0);
    Seen seen;
    ASSERT_NE(firstReported(stream.fd(), mount, "before", seen), "");
    ASSERT_TRUE(image_.unmount(mount) && image_.mount(mount));
    EXPECT_TRUE(readUntil(stream.fd(), {scratch_.path().string()}, seen,
                          [&](const Seen& s) { return rescanned(s, mount); }))
        << "mounted again: a rescan";
    EXPECT_NE(firstReported(stream.fd(), mount, "after", seen), "");
}

}  // namespace
