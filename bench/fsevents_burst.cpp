// Burst benchmark of the event device: 100,000 files created in 1,000 new
// nested directories while a reader drains a cloned stream. Reports the
// records received, the files never reported, the dropped-events records and
// the reader's time. Needs root.
//   fsevents_burst [directory on a watched file system] [writer threads]
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/fsevents.h"
#include "support/fsevents_records.h"

namespace {

namespace fse = platform::fsevents;
using Clock = std::chrono::steady_clock;

// 10 top directories of 100 subdirectories give 1,000 leaf directories; at 100 files each that is
// 100,000 files.
constexpr int kTopDirectories = 10;
constexpr int kSubdirectories = 100;  // in each top directory: 1,000 in all
constexpr int kFilesPerDirectory = 100;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Maps a leaf index from 0 to 999 to its path: 357 gives root/d3/s57.
std::string leaf(const std::string& root, int index) {
    return root + "/d" + std::to_string(index / kSubdirectories) + "/s" +
           std::to_string(index % kSubdirectories);
}

// Written only by the reader thread; main reads it only after joining that thread, so it needs no
// lock.
struct Tally {
    std::size_t records = 0;       // every record, machine-wide
    std::size_t burstRecords = 0;  // records under the burst's directory
    std::size_t dropped = 0;
    std::unordered_set<std::string> createdFiles;
    // Meaningful only when complete is true.
    Clock::time_point sentinelSeen;
    bool complete = false;
};

// Reads until the sentinel's record arrives. Once burstDone is seen, reading ends 60 s later at
// the latest; a malformed packet ends it at once. In both cases complete stays false.
void readUntilSentinel(int stream, const std::string& root, const std::string& sentinel,
                       const std::atomic<bool>& burstDone, Tally& tally) {
    const std::string prefix = root + "/";
    Clock::time_point deadline = Clock::time_point::max();
    while (Clock::now() < deadline) {
        // The deadline is set only once, the first time the loop finds burstDone set.
        if (burstDone && deadline == Clock::time_point::max()) {
            deadline = Clock::now() + std::chrono::seconds(60);
        }
        const auto packet = fse::testing::readPacket(stream, 200);
        // With no packet, the loop goes round again, so the deadline is checked even while nothing
        // arrives.
        if (!packet) continue;
        const auto records = fse::testing::decodeRecords(*packet);
        if (!records) {
            std::fprintf(stderr, "malformed packet of %zu bytes\n", packet->size());
            return;
        }
        for (const auto& record : *records) {
            ++tally.records;
            // Dropped-events records are counted before the path filter, whatever paths they
            // carry.
            if (record.dropped()) {
                ++tally.dropped;
                continue;
            }
            // Only the first path is compared. The trailing slash keeps a sibling such as a name
            // starting with root's name plus more characters from passing, and excludes root
            // itself.
            if (record.paths.empty() || record.paths[0].compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
            ++tally.burstRecords;
            // Reading stops at the sentinel: any records after it in the same packet or later are
            // not counted.
            if (record.paths[0] == sentinel) {
                tally.sentinelSeen = Clock::now();
                tally.complete = true;
                return;
            }
            // Only create-file records fill the set; a path reported twice is kept once.
            if (record.type() == fse::kCreateFile) tally.createdFiles.insert(record.paths[0]);
        }
    }
}

// FTW_DEPTH visits a directory's entries before the directory, so each directory is already empty
// when removed; FTW_PHYS keeps links from being followed. A non-zero return from remove stops the
// walk.
void removeTree(const std::string& root) {
    ::nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 64,
        FTW_DEPTH | FTW_PHYS);
}

// A writer takes directories first, first + step, and so on: with 4 writers, writer 1 makes 1, 5,
// 9, and so on. Each name is recorded even if open failed, so a failed creation shows up as a
// missing file.
void createFiles(const std::string& root, int first, int step, std::vector<std::string>& made) {
    for (int directory = first; directory < kTopDirectories * kSubdirectories; directory += step) {
        const std::string path = leaf(root, directory);
        ::mkdir(path.c_str(), 0755);
        for (int file = 0; file < kFilesPerDirectory; ++file) {
            const std::string name = path + "/f" + std::to_string(file);
            const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            made.push_back(name);
        }
    }
}

// The whole burst: the top directories, then the writers in parallel; the
// files made, by writer.
std::vector<std::vector<std::string>> burst(const std::string& root, int writers) {
    // The top directories exist before any writer starts, since each leaf's mkdir needs its
    // parent.
    for (int top = 0; top < kTopDirectories; ++top) {
        ::mkdir((root + "/d" + std::to_string(top)).c_str(), 0755);
    }
    // Sized before the threads start, so no vector moves while they run; each thread touches only
    // its own entry.
    std::vector<std::vector<std::string>> made(writers);
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] { createFiles(root, writer, writers, made[writer]); });
    }
    for (auto& thread : threads) thread.join();
    return made;
}

std::string makeRoot(const std::string& base) {
    std::string pattern = base + "/fsevents-burst-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "the event device needs root\n");
        return 77;
    }
    std::string base = argc > 1 ? argv[1] : "/var/tmp";
    // A non-numeric or zero count from atoi is raised to 1.
    const int writers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;

    // The same burst with no stream open: what the marks cost the writers.
    const std::string unwatched = makeRoot(base);
    // This run happens before any stream is opened, so it is the baseline for the burst time.
    const Clock::time_point unwatchedStart = Clock::now();
    burst(unwatched, writers);
    const double unwatchedSeconds = seconds(Clock::now() - unwatchedStart);
    removeTree(unwatched);

    const std::string root = makeRoot(base);

    const int device = fse::open(fse::kDevicePath, O_RDONLY);
    if (device < 0) {
        std::perror("open");
        return 1;
    }
    // The monitor's request: every type but Finder info, owner and xattrs.
    const std::array<std::int8_t, fse::kEventTypeCount> flags = {1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0};
    std::int32_t stream = -1;
    fse::CloneRequest request{flags.data(), fse::kEventTypeCount, 4096, &stream};
    if (fse::ioctl(device, fse::kCloneRequest, &request) != 0) {
        std::perror("ioctl");
        return 1;
    }
    // Only the device descriptor is closed here; the cloned stream stays open and is read until
    // the end.
    fse::close(device);
    if (fse::ioctl(stream, fse::kWantExtendedInfo, nullptr) != 0) {
        std::perror("ioctl");
        return 1;
    }

    Tally tally;
    std::atomic<bool> burstDone{false};
    const std::string sentinel = root + "/sentinel";
    // The reader starts before the burst so the burst's first records are not missed.
    std::thread reader([&] { readUntilSentinel(stream, root, sentinel, burstDone, tally); });

    const Clock::time_point start = Clock::now();
    const std::vector<std::vector<std::string>> made = burst(root, writers);
    const Clock::time_point burstEnd = Clock::now();
    ::mkdir(sentinel.c_str(), 0755);
    burstDone = true;
    reader.join();
    ::close(stream);

    std::size_t created = 0, missing = 0;
    for (const auto& files : made) {
        created += files.size();
        // A file counts as missing when no create-file record named it.
        for (const auto& file : files) missing += tally.createdFiles.count(file) ? 0 : 1;
    }
    std::printf(
        "files created:            %zu in %d new directories (in %d new top ones) by %d "
        "writers\n",
        created, kTopDirectories * kSubdirectories, kTopDirectories, writers);
    std::printf("burst time:               %.3f s (%.3f s with no stream open)\n",
                seconds(burstEnd - start), unwatchedSeconds);
    std::printf("records received:         %zu (%zu for the burst's directory)\n", tally.records,
                tally.burstRecords);
    std::printf("files never reported:     %zu\n", missing);
    std::printf("dropped-events records:   %zu\n", tally.dropped);
    if (tally.complete) {
        std::printf("reader time:              %.3f s (last record %.3f s after the burst)\n",
                    seconds(tally.sentinelSeen - start), seconds(tally.sentinelSeen - burstEnd));
    } else {
        std::printf("reader time:              the last record never arrived\n");
    }

    removeTree(root);
    // Success needs both the sentinel's record and a report for every file made.
    return tally.complete && missing == 0 ? 0 : 1;
}
