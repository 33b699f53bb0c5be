// The event device on a real file system: needs root, like the device.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fsevents.h"
#include "support/fsevents_records.h"
#include "support/loop_image.h"

namespace {

namespace fse = platform::fsevents;
using fse::testing::DecodedRecord;

using Flags = std::array<std::int8_t, fse::kEventTypeCount>;
// Per-type report flags for a clone request, with each listed entry set to 1.
constexpr Flags kAllTypes = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

void write(const std::string& path, const std::string& text) {
    // Creates or empties the file; the whole text must be written in one call.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Opens the device and clones a stream; -1 when either fails.
int cloneStream(const Flags& flags, std::int32_t depth = 4096) {
    // The device descriptor is closed right after the clone, and the cloned stream must stay
    // usable, as one test below relies on.
    const int device = fse::open(fse::kDevicePath, O_RDONLY);
    if (device < 0) return -1;
    std::int32_t cloned = -1;
    // The flags, their count, the queue depth, and where to store the new descriptor.
    fse::CloneRequest request{flags.data(), fse::kEventTypeCount, depth, &cloned};
    const int result = fse::ioctl(device, fse::kCloneRequest, &request);
    fse::close(device);
    return result == 0 ? cloned : -1;
}

// Counts entries whose names do not start with a dot and that satisfy the match; gives -1 when the
// folder cannot be opened.
int countEntries(const char* directory, const std::function<bool(const std::string&)>& match) {
    int count = 0;
    DIR* listing = ::opendir(directory);
    if (!listing) return -1;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.' && match(entry->d_name)) ++count;
    }
    ::closedir(listing);
    return count;
}

// One folder entry per thread of this process.
int threadCount() {
    return countEntries("/proc/self/task", [](const std::string&) { return true; });
}

// Counts descriptors of this process whose link target names a fanotify object. The buffer is
// zeroed and read one byte short, so the link text always ends in a NUL.
int fanotifyGroupCount() {
    return countEntries("/proc/self/fd", [](const std::string& name) {
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + name;
        return ::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
               std::string(target) == "anon_inode:[fanotify]";
    });
}

// Polls every 10 ms for up to 10 s, and checks one last time after the deadline.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class FsEventsDevice : public ::testing::Test {
  protected:
    // Skipped without root; otherwise a fresh folder is made from the XXXXXX pattern under the
    // build's test root.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the event device needs root";
        // A disk-backed file system the device watches, not /dev/shm.
        std::string pattern = std::string(FSEVENTS_TEST_ROOT) + "/fsevents-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    // Closes any stream the test kept in stream_ and removes the whole folder.
    void TearDown() override {
        if (stream_ >= 0) ::close(stream_);
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    std::string at(const std::string& name) const { return dir_ + "/" + name; }

    // Makes a last directory and reads until its record arrives: every record
    // of this test's directory, in order, with paths relative to it.
    std::vector<DecodedRecord> collect() {
        const std::string sentinel = at("sentinel");
        EXPECT_EQ(::mkdir(sentinel.c_str(), 0755), 0);
        std::vector<DecodedRecord> mine;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Packets are awaited one second at a time until 20 s pass; a quiet second just loops.
            const auto packet = fse::testing::readPacket(stream_, 1000);
            if (!packet) continue;
            const auto records = fse::testing::decodeRecords(*packet);
            EXPECT_TRUE(records) << "a packet holds whole records only";
            // A packet that fails to decode ends the wait, already marked as a failure.
            if (!records) break;
            for (DecodedRecord record : *records) {
                // Records whose first path lies outside the folder are skipped. The folder prefix
                // is cut from every path, so paths read like /file.
                if (record.paths.empty() || record.paths[0].rfind(dir_ + "/", 0) != 0) continue;
                for (std::string& path : record.paths) path.erase(0, dir_.size());
                if (record.paths[0] == "/sentinel") return mine;
                mine.push_back(std::move(record));
            }
        }
        ADD_FAILURE() << "the sentinel directory was never reported";
        return mine;
    }

    std::string dir_;
    int stream_ = -1;
};

TEST_F(FsEventsDevice, OpensOnlyForRoot) {
    // The check runs in a child so the test process keeps root. The child exits with 0 for EACCES,
    // 1 for any other result, and 2 when it cannot drop to the unprivileged id.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setuid(65534) != 0) ::_exit(2);
        const int fd = fse::open(fse::kDevicePath, O_RDONLY);
        ::_exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a non-root open must fail with EACCES";
}

TEST_F(FsEventsDevice, OtherPathsOpenAsFiles) {
    // Any path but the device's opens as a plain file: reads work, the stream-only request fails
    // with ENOTTY, and a missing file fails as open would.
    write(at("plain"), "text");
    const int fd = fse::open(at("plain").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char text[8] = {};
    EXPECT_EQ(::read(fd, text, sizeof text), 4);
    errno = 0;
    EXPECT_EQ(fse::ioctl(fd, fse::kWantExtendedInfo, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY) << "only a cloned descriptor takes the extended-info request";
    EXPECT_EQ(fse::close(fd), 0);
    errno = 0;
    EXPECT_EQ(fse::open(at("missing").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A null request or a null result pointer must give EFAULT, a zero depth EINVAL, and the
// extended-info request on the device itself ENOTTY. Each failing call sets errno, so one reset
// suffices, and none of them may write a descriptor.
TEST_F(FsEventsDevice, RejectsMalformedCloneRequests) {
    const int device = fse::open(fse::kDevicePath, O_RDONLY);
    ASSERT_GE(device, 0);
    std::int32_t cloned = -1;
    fse::CloneRequest noFd{kAllTypes.data(), fse::kEventTypeCount, 4096, nullptr};
    fse::CloneRequest noDepth{kAllTypes.data(), fse::kEventTypeCount, 0, &cloned};
    errno = 0;
    EXPECT_EQ(fse::ioctl(device, fse::kCloneRequest, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(fse::ioctl(device, fse::kCloneRequest, &noFd), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(fse::ioctl(device, fse::kCloneRequest, &noDepth), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(fse::ioctl(device, fse::kWantExtendedInfo, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(cloned, -1);
    EXPECT_EQ(fse::close(device), 0);
}

// The stream is used after its device descriptor has closed; with extended info on, the folder's
// first record is the file's creation.
TEST_F(FsEventsDevice, CloneOutlivesTheDeviceAndDeliversRecords) {
    stream_ = cloneStream(kAllTypes);
    ASSERT_GE(stream_, 0);
    ASSERT_EQ(fse::ioctl(stream_, fse::kWantExtendedInfo, nullptr), 0);
    write(at("file"), "x");
    const auto records = collect();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().type(), fse::kCreateFile);
    EXPECT_EQ(records.front().paths, std::vector<std::string>{"/file"});
}

// Cloning must start at least one thread and exactly one fanotify group in this process. Both go
// away some time after the stream is closed, hence the polling.
TEST_F(FsEventsDevice, StreamEndsWhenTheReaderClosesItsEnd) {
    const int threadsBefore = threadCount();
    const int groupsBefore = fanotifyGroupCount();
    const int stream = cloneStream(kAllTypes);
    ASSERT_GE(stream, 0);
    EXPECT_GT(threadCount(), threadsBefore);
    EXPECT_EQ(fanotifyGroupCount(), groupsBefore + 1);
    ::close(stream);
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }))
        << "the stream's threads end";
    EXPECT_TRUE(eventually([&] { return fanotifyGroupCount() == groupsBefore; }))
        << "the fanotify group is closed";
}

// Each level adds 251 bytes. For a folder path of 30 bytes, level 16 reaches 4046 bytes and level
// 17 reaches 4297, so nearest stops at level 16.
TEST_F(FsEventsDevice, BelowAPathTooLongForARecordALossIsReportedAtItsNearestFolderThatFits) {
    // Made before the stream starts, so that the device has to look it up.
    const std::string name(250, 'n');
    std::string path = dir_, nearest;
    // The folders are made and entered relative to descriptors, because the full path soon grows
    // past what path-based calls accept.
    int deepest = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 24; ++level) {
        ASSERT_EQ(::mkdirat(deepest, name.c_str(), 0755), 0);
        const int next = ::openat(deepest, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(deepest);
        ASSERT_GE(next, 0);
        deepest = next;
        path += "/" + name;
        if (path.size() <= 4095) nearest = path;
    }
    stream_ = cloneStream(kAllTypes);
    ASSERT_GE(stream_, 0);
    ASSERT_EQ(fse::ioctl(stream_, fse::kWantExtendedInfo, nullptr), 0);
    ::close(::openat(deepest, "file", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ::close(deepest);

    bool reported = false;
    // No reported path may exceed 4095 bytes. The file made at the bottom must show up as a record
    // flagged as a combined stat change at the nearest folder that fits.
    for (const DecodedRecord& record : collect()) {
        for (const std::string& named : record.paths) EXPECT_LE(dir_.size() + named.size(), 4095u);
        reported = reported || (record.typeWord == (fse::kStatChanged | fse::kCombinedEvents) &&
                                record.paths == std::vector<std::string>{
                                                    nearest.substr(dir_.size())});
    }
    EXPECT_TRUE(reported) << "no loss at " << nearest;
}

// Lists each record's type word, paths and mode nibble for failure messages.
std::string describe(const std::vector<DecodedRecord>& records) {
    std::string text;
    for (const DecodedRecord& record : records) {
        text += "\n  type " + std::to_string(record.typeWord);
        for (const std::string& path : record.paths) text += " " + path;
        text += " mode " + std::to_string(record.modeNibble());
    }
    return text;
}

struct Expected {
    int type;
    std::vector<std::string> paths;
    int modeNibble;
};

// prepare runs before the stream is cloned and act after it, so only act's changes need to be
// reported.
struct Case {
    const char* name;
    std::function<void(const std::string& dir)> prepare;
    std::function<void(const std::string& dir)> act;
    std::vector<Expected> expected;  // in this order, among the directory's records
};

void noPreparation(const std::string&) {}

// Each expected record names a path as it was when its change happened. Records that collect
// returns beyond the expected ones are allowed.
const Case kCases[] = {
    {"CreateFile",
     noPreparation,
     [](const std::string& d) { ::close(::open((d + "/f").c_str(), O_CREAT | O_RDONLY, 0644)); },
     {{fse::kCreateFile, {"/f"}, 8}}},
    {"MakeDirectory",
     noPreparation,
     [](const std::string& d) { ::mkdir((d + "/d").c_str(), 0755); },
     {{fse::kCreateDir, {"/d"}, 4}}},
    {"Symlink",
     noPreparation,
     [](const std::string& d) { ASSERT_EQ(::symlink("target", (d + "/l").c_str()), 0); },
     {{fse::kCreateFile, {"/l"}, 10}}},
    {"WriteAndClose",
     [](const std::string& d) { write(d + "/f", "a"); },
     [](const std::string& d) { write(d + "/f", "changed"); },
     {{fse::kContentModified, {"/f"}, 8}}},
    {"Chmod",
     [](const std::string& d) { write(d + "/f", "a"); },
     [](const std::string& d) { ::chmod((d + "/f").c_str(), 0600); },
     {{fse::kStatChanged, {"/f"}, 8}}},
    {"RenameWithin",
     [](const std::string& d) { write(d + "/a", "a"); },
     [](const std::string& d) { ::rename((d + "/a").c_str(), (d + "/b").c_str()); },
     {{fse::kRename, {"/a", "/b"}, 8}}},
    {"Unlink",
     [](const std::string& d) { write(d + "/f", "a"); },
     [](const std::string& d) { ::unlink((d + "/f").c_str()); },
     {{fse::kDelete, {"/f"}, 8}}},
    {"Rmdir",
     [](const std::string& d) { ::mkdir((d + "/d").c_str(), 0755); },
     [](const std::string& d) { ::rmdir((d + "/d").c_str()); },
     {{fse::kDelete, {"/d"}, 4}}},
    {"CreateAndWriteSplitInOrder",
     noPreparation,
     [](const std::string& d) { write(d + "/f", "text"); },
     {{fse::kCreateFile, {"/f"}, 8}, {fse::kContentModified, {"/f"}, 8}}},
    {"RenamedDirectoryKeepsResolving",
     noPreparation,
     [](const std::string& d) {
         ::mkdir((d + "/d").c_str(), 0755);
         // Written before the rename, so reported under /d.
         write(d + "/d/before", "b");
         ::rename((d + "/d").c_str(), (d + "/e").c_str());
         // Written after the rename, so reported under /e.
         write(d + "/e/after", "a");
     },
     {{fse::kCreateDir, {"/d"}, 4},
      {fse::kCreateFile, {"/d/before"}, 8},
      {fse::kRename, {"/d", "/e"}, 4},
      {fse::kCreateFile, {"/e/after"}, 8}}},
    {"DirectoryGoneBeforeItsEventsAreRead",
     noPreparation,
     [](const std::string& d) {
         ::mkdir((d + "/n").c_str(), 0755);
         ::mkdir((d + "/n/m").c_str(), 0755);
         // The file and both folders are removed before collect starts reading, yet the file's
         // creation and deletion must still name /n/m/f.
         write(d + "/n/m/f", "f");
         ::unlink((d + "/n/m/f").c_str());
         ::rmdir((d + "/n/m").c_str());
         ::rmdir((d + "/n").c_str());
     },
     {{fse::kCreateDir, {"/n"}, 4},
      {fse::kCreateFile, {"/n/m/f"}, 8},
      {fse::kDelete, {"/n/m/f"}, 8}}},
    {"Exchange",
     [](const std::string& d) {
         write(d + "/a", "a");
         ::mkdir((d + "/b").c_str(), 0755);
     },
     [](const std::string& d) {
         // Swaps a file and a folder at once, which must give one exchange record naming both
         // paths.
         ASSERT_EQ(::renameat2(AT_FDCWD, (d + "/a").c_str(), AT_FDCWD, (d + "/b").c_str(),
                               RENAME_EXCHANGE),
                   0);
     },
     {{fse::kExchange, {"/a", "/b"}, 4}}},
    {"RemovingATreeThatPredatesTheStream",
     [](const std::string& d) {
         ::mkdir((d + "/t").c_str(), 0755);
         ::mkdir((d + "/t/u").c_str(), 0755);
         // The whole tree exists before the stream starts. Only the deletion of its top /t is
         // required, and other records are tolerated.
         write(d + "/t/u/f", "f");
     },
     [](const std::string& d) { std::system(("rm -rf '" + d + "/t'").c_str()); },
     {{fse::kDelete, {"/t"}, 4}}},
};

// Lets the test framework print a case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FsEventsCases : public FsEventsDevice, public ::testing::WithParamInterface<Case> {};

// Expected records must appear in their order, with any other records between them skipped. Each
// match also checks its mode nibble and that it carries one mode per path.
TEST_P(FsEventsCases, ProduceTheExpectedRecords) {
    const Case& c = GetParam();
    c.prepare(dir_);
    stream_ = cloneStream(kAllTypes);
    ASSERT_GE(stream_, 0);
    ASSERT_EQ(fse::ioctl(stream_, fse::kWantExtendedInfo, nullptr), 0);
    c.act(dir_);
    const std::vector<DecodedRecord> records = collect();
    std::size_t next = 0;
    for (const DecodedRecord& record : records) {
        if (next == c.expected.size()) break;
        const Expected& want = c.expected[next];
        // A record that is not the next expected one is passed over, not counted as a failure.
        if (record.type() != want.type || record.paths != want.paths) continue;
        EXPECT_EQ(record.modeNibble(), want.modeNibble) << record.paths[0];
        EXPECT_EQ(record.modes.size(), record.paths.size()) << "one mode per path";
        ++next;
    }
    EXPECT_EQ(next, c.expected.size())
        << "missing record " << next << " among " << describe(records);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(FileOperations, FsEventsCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With file creation flagged 0, writing a new file must still give a content change but never a
// creation record.
TEST_F(FsEventsDevice, ATypeFlaggedZeroIsNeverDelivered) {
    Flags flags = kAllTypes;
    flags[fse::kCreateFile] = 0;
    stream_ = cloneStream(flags);
    ASSERT_GE(stream_, 0);
    write(at("f"), "text");
    const auto records = collect();
    bool sawWrite = false;
    for (const DecodedRecord& record : records) {
        EXPECT_NE(record.type(), fse::kCreateFile) << record.paths[0];
        sawWrite = sawWrite || record.type() == fse::kContentModified;
    }
    EXPECT_TRUE(sawWrite) << "the other types still arrive";
}

TEST_F(FsEventsDevice, BeyondTheQueueDepthALossIsReportedAndTheStreamGoesOn) {
    // A queue depth of 16 instead of the default 4096.
    stream_ = cloneStream(kAllTypes, 16);
    ASSERT_GE(stream_, 0);
    // More than the socket between the stream and its reader holds.
    for (int i = 0; i < 6000; ++i) write(at("f" + std::to_string(i)), "x");
    // Not reading for a while lets the stream fill up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool sawLoss = false;
    // Reads until some record is flagged as dropped; each packet must arrive within 10 s.
    while (!sawLoss) {
        const auto packet = fse::testing::readPacket(stream_, 10000);
        ASSERT_TRUE(packet) << "the loss is reported";
        const auto records = fse::testing::decodeRecords(*packet);
        ASSERT_TRUE(records);
        for (const DecodedRecord& record : *records) sawLoss = sawLoss || record.dropped();
    }
    // Read what is left, then the stream goes on: a new directory is reported.
    // A queue this short can overflow again on a busy machine, so a loss
    // reported in the meantime calls for another try.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Drains until 5 s pass or a read of 200 ms gets nothing.
    while (std::chrono::steady_clock::now() < until && fse::testing::readPacket(stream_, 200)) {
    }
    // On a slow machine a record may come after its attempt gave up: any
    // attempt's record shows that the stream went on.
    std::set<std::string> attempted;
    bool reported = false;
    // Up to 20 attempts, each making a new folder and waiting up to 10 s. A fresh loss ends the
    // wait early and starts the next attempt.
    for (int attempt = 0; attempt < 20 && !reported; ++attempt) {
        const std::string name = at("after" + std::to_string(attempt));
        ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
        attempted.insert(name);
        bool lostAgain = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!reported && !lostAgain && std::chrono::steady_clock::now() < deadline) {
            const auto packet = fse::testing::readPacket(stream_, 1000);
            if (!packet) continue;
            const auto records = fse::testing::decodeRecords(*packet);
            ASSERT_TRUE(records);
            for (const DecodedRecord& record : *records) {
                lostAgain = lostAgain || record.dropped();
                reported = reported || (!record.paths.empty() && attempted.count(record.paths[0]));
            }
        }
    }
    EXPECT_TRUE(reported) << "the stream goes on after a loss";
}

TEST_F(FsEventsDevice, AFileSystemMountedLaterIsWatchedAndCanBeUnmounted) {
    const std::string mountPoint = at("mnt");
    // The image file lives in the test folder, which tear-down removes; without loop support the
    // test is skipped.
    fse::testing::LoopImage image(at("."));
    if (!image.available()) GTEST_SKIP() << "no loop device here";
    // Cloned before the mount, so the stream has to pick up the new file system by itself.
    stream_ = cloneStream(kAllTypes);
    ASSERT_GE(stream_, 0);
    if (!image.mount(mountPoint)) GTEST_SKIP() << "cannot mount a loop device here";
    // The stream marks the new file system when it sees the mount table change.
    std::set<std::string> attempted;
    bool reported = false;
    // Up to 50 files, each followed by 100 ms of 20 ms reads. A creation record, not a loss, for
    // any attempted file counts.
    for (int attempt = 0; attempt < 50 && !reported; ++attempt) {
        const std::string name = mountPoint + "/f" + std::to_string(attempt);
        write(name, "x");
        attempted.insert(name);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!reported && std::chrono::steady_clock::now() < deadline) {
            const auto packet = fse::testing::readPacket(stream_, 20);
            const auto records = packet ? fse::testing::decodeRecords(*packet) : std::nullopt;
            // A timed-out read or an undecodable packet adds no records.
            for (const DecodedRecord& record : records.value_or(std::vector<DecodedRecord>{})) {
                reported = reported || (!record.dropped() && attempted.count(record.paths[0]) &&
                                        record.type() == fse::kCreateFile);
            }
        }
    }
    EXPECT_TRUE(reported);
    // Unmounting must succeed while the stream still runs.
    EXPECT_TRUE(image.unmount(mountPoint)) << "watching holds nothing open on the mount";
}

// The folder exists before the stream starts, and the file is written into it just before the
// folder is renamed.
TEST_F(FsEventsDevice, ADirectoryRenamedBeforeItIsLookedUpNeverGoesUnnoticed) {
    ASSERT_EQ(::mkdir(at("d").c_str(), 0755), 0);
    stream_ = cloneStream(kAllTypes);
    ASSERT_GE(stream_, 0);
    ASSERT_EQ(fse::ioctl(stream_, fse::kWantExtendedInfo, nullptr), 0);
    write(at("d/before"), "b");
    ASSERT_EQ(::rename(at("d").c_str(), at("e").c_str()), 0);
    const auto records = collect();
    // The stream may look the directory up before or after the rename: a
    // creation reported at the later path calls for a rescan there.
    bool laterPath = false, rescan = false, renamed = false;
    for (const DecodedRecord& record : records) {
        laterPath = laterPath || record.paths[0] == "/e/before";
        renamed = renamed || record.type() == fse::kRename;
        // A record with the combined flag at /e stands for the rescan.
        rescan = rescan || ((record.typeWord & fse::kCombinedEvents) && record.paths[0] == "/e");
    }
    EXPECT_TRUE(renamed) << describe(records);
    // A creation reported at /e/before must come with a rescan at /e, and there must be no rescan
    // without it.
    EXPECT_EQ(rescan, laterPath) << describe(records);
}

// Without the extended-info request, type words hold only bits inside the type mask. The write,
// rename and unlink give at least three records.
TEST_F(FsEventsDevice, WithoutExtendedInfoTypeWordsCarryNoFlags) {
    stream_ = cloneStream(kAllTypes);
    ASSERT_GE(stream_, 0);
    write(at("f"), "text");
    ::rename(at("f").c_str(), at("g").c_str());
    ::unlink(at("g").c_str());
    const auto records = collect();
    EXPECT_GE(records.size(), 3u);
    for (const DecodedRecord& record : records) {
        EXPECT_EQ(record.typeWord & ~fse::kEventTypeMask, 0u) << record.paths[0];
    }
}

}  // namespace
