// Burst benchmark for PelloranFSMonitor: creates many files in new nested
// directories while the monitor runs, then renames every file, then deletes
// every file and directory. Reports per phase what reached "qk_event", what
// never did (and whether an "FSE_SCAN" covers it), and over the whole run the
// dropped-events records, the monitor's peak memory and its CPU time per event.
// Run as root:
//   fsmonitor_burst [files=200000] [directories=2000] [parent=/var/tmp]
// Directories are chains of 10 nested levels; files are spread evenly over them.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "MonitorSession.h"

namespace {

using namespace std::chrono_literals;
using namespace fsmonitor::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each chain nests this many directories, one inside the other.
constexpr int kLevelsPerChain = 10;

// User plus system CPU seconds from /proc/<pid>/stat (fields 14 and 15).
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces, so parsing starts after the last ')';
    // skipping ") " lands on field 3. The loop then counts fields 3 to 15 and adds 14 and 15, e.g.
    // 250 ticks at 100 ticks per second give 2.5 s.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// With the defaults, 2,000 directories give 200 chains and 200,000 files give 100 per directory.
// The last directory of the last chain takes the remainder: 1,005 files in 20 directories give 2
// chains, 50 files in each of 19 directories and 55 in the last. Fewer than 10 directories still
// make one chain.
std::vector<fs::path> createBurst(const fs::path& root, int files, int directories) {
    std::vector<fs::path> created;
    created.reserve(static_cast<std::size_t>(files));
    const int chains = std::max(1, directories / kLevelsPerChain);
    const int perDirectory = files / (chains * kLevelsPerChain);
    int made = 0;
    for (int chain = 0; chain < chains; ++chain) {
        fs::path directory = root / ("chain" + std::to_string(chain));
        for (int level = 0; level < kLevelsPerChain; ++level) {
            // Level 0 is the chain directory itself; each later level is made inside the one
            // before.
            if (level > 0) directory /= "level" + std::to_string(level);
            fs::create_directory(directory);
            const bool last = chain == chains - 1 && level == kLevelsPerChain - 1;
            const int count = last ? files - made : perDirectory;
            for (int i = 0; i < count; ++i, ++made) {
                created.push_back(directory / ("file" + std::to_string(i)));
                writeFile(created.back());
            }
        }
    }
    return created;
}

// An empty scan path covers every file; otherwise a scan covers files at or below its path.
bool coveredByScan(const std::string& file, const std::vector<std::string>& scanPaths) {
    for (const auto& scan : scanPaths) {
        if (scan.empty() || isAtOrBelow(file, scan)) return true;
    }
    return false;
}

fs::path movedName(const fs::path& file) { return fs::path(file.string() + ".moved"); }

struct Phase {
    const char* name;
    std::function<void()> run;
    // Paths that each must appear in an event of this phase; asked once it ran.
    std::function<std::vector<std::string>()> expected;
};

struct PhaseResult {
    double seconds = 0, lastEvent = 0;
    std::size_t events = 0, batches = 0, largestBatch = 0, missing = 0, missingCovered = 0;
    std::map<std::string, std::size_t> byType;
};

// Runs the phase's file operations on a thread of their own while this thread
// receives batches, until the burst is done and nothing new has come for 5 s.
PhaseResult runPhase(BatchRecorder& recorder, const fs::path& burst, const Phase& phase) {
    PhaseResult result;
    // Counts taken before the phase, so only this phase's batches and events are counted below.
    const std::size_t batchesBefore = recorder.batches().size();
    const std::size_t eventsBefore = recorder.eventsUnder(burst).size();
    std::atomic<bool> done = false;
    const auto start = Clock::now();
    Clock::time_point end;
    std::thread worker([&] {
        phase.run();
        // end is written before done is set, and read only after the join.
        end = Clock::now();
        done = true;
    });
    // The machine is never quiet: only the burst's own events count.
    std::size_t seenBatches = batchesBefore;
    auto lastChange = Clock::now();
    recorder.pumpUntil(
        [&] {
            // Each call walks only batches not yet seen and resets lastChange on any event about
            // the burst; pumping ends 5 s after both the work is done and the last such event, or
            // after 600 s.
            for (; seenBatches < recorder.batches().size(); ++seenBatches) {
                for (const auto& event : recorder.batches()[seenBatches].events) {
                    if (isAbout(event, burst)) lastChange = Clock::now();
                }
            }
            return done && Clock::now() - lastChange > 5s;
        },
        600s);
    worker.join();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    result.seconds = seconds(end - start);
    result.lastEvent = seconds(lastChange - start);

    const auto all = recorder.eventsUnder(burst);
    std::set<std::string> reported;
    std::vector<std::string> scanPaths;
    // For this phase's events under the burst, the types are tallied, scan paths collected, and
    // both paths of an event counted as reported, so a rename can report either name.
    for (std::size_t i = eventsBefore; i < all.size(); ++i) {
        const auto& event = all[i];
        ++result.byType[event.type];
        if (event.type == "FSE_SCAN") scanPaths.push_back(event.path);
        reported.insert(event.path);
        if (!event.secondPath.empty()) reported.insert(event.secondPath);
    }
    // Batches are counted machine-wide. A scan with an empty path is added here too, where it
    // covers every missing file.
    for (std::size_t i = batchesBefore; i < recorder.batches().size(); ++i) {
        const auto& batch = recorder.batches()[i];
        ++result.batches;
        result.events += batch.size;
        result.largestBatch = std::max(result.largestBatch, batch.size);
        for (const auto& event : batch.events) {
            if (event.type == "FSE_SCAN" && event.path.empty()) scanPaths.push_back({});
        }
    }
    // expected is called only after the run, since the names come from what the create phase made.
    for (const auto& file : phase.expected()) {
        if (reported.contains(file)) continue;
        ++result.missing;
        if (coveredByScan(file, scanPaths)) ++result.missingCovered;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::fprintf(stderr, "fsmonitor_burst needs root (the event device is root only)\n");
        return 77;
    }
    const int files = argc > 1 ? std::stoi(argv[1]) : 200000;
    const int directories = argc > 2 ? std::stoi(argv[2]) : 2000;
    const fs::path parent = argc > 3 ? fs::path(argv[3]) : fs::path("/var/tmp");

    NotificationNamespace notifications;
    TempDir root(parent, "fsmonitor-burst-");
    BatchRecorder recorder(root.path());
    ChildProcess monitor(renamedMonitorOptions(notifications, root.path(), "burst-monitor"));
    if (!waitUntilReporting(recorder, root.path(), 30s)) {
        std::fprintf(stderr, "the monitor reports nothing:\n%s\n", monitor.output().c_str());
        return 1;
    }
    // The CPU baseline is taken once the monitor reports, so its start-up is not counted.
    const double cpuBefore = cpuSeconds(monitor.pid());

    const fs::path burst = root.path() / "burst";
    fs::create_directory(burst);
    std::vector<fs::path> created;
    // created is captured by reference, so these lists are whatever the create phase left in it;
    // moved gives the ".moved" names.
    const auto names = [&created](bool moved) {
        std::vector<std::string> all;
        for (const auto& file : created) all.push_back((moved ? movedName(file) : file).string());
        return all;
    };
    const std::vector<Phase> phases{
        {"create", [&] { created = createBurst(burst, files, directories); },
         [&] { return names(false); }},
        {"rename", [&] { for (const auto& file : created) fs::rename(file, movedName(file)); },
         [&] { return names(true); }},
        {"delete",
         [&] {
             // Files go first, then folders. In reverse lexicographic order a child's path, which
             // extends its parent's, sorts before the parent, so each folder is empty when
             // removed.
             for (const auto& file : created) fs::remove(movedName(file));
             std::vector<fs::path> folders;
             for (const auto& entry : fs::recursive_directory_iterator(burst)) {
                 folders.push_back(entry.path());
             }
             std::sort(folders.rbegin(), folders.rend());  // deepest first
             for (const auto& folder : folders) fs::remove(folder);
         },
         [&] { return names(true); }},
    };

    bool complete = true;
    std::size_t allEvents = 0;
    std::printf("%-7s %8s %8s %9s %12s %8s %8s %8s\n", "phase", "files", "seconds", "records",
                "machine-wide", "batches", "largest", "missing");
    for (const Phase& phase : phases) {
        const PhaseResult result = runPhase(recorder, burst, phase);
        allEvents += result.events;
        std::size_t under = 0;
        // Sums the events under the burst; result.events counts every event in the phase's
        // batches, machine-wide.
        for (const auto& [type, count] : result.byType) under += count;
        std::printf("%-7s %8zu %8.2f %9zu %12zu %8zu %8zu %8zu (%zu covered by FSE_SCAN)\n",
                    phase.name, created.size(), result.seconds, under, result.events,
                    result.batches, result.largestBatch, result.missing, result.missingCovered);
        for (const auto& [type, count] : result.byType) {
            std::printf("          %-24s %zu\n", type.c_str(), count);
        }
        // The run fails when any missing file is not covered by a scan.
        if (result.missing != result.missingCovered) complete = false;
    }

    // VmHWM is the monitor's peak resident memory.
    const std::string peakMemory = procField(monitor.pid(), "VmHWM");
    const double cpu = cpuSeconds(monitor.pid()) - cpuBefore;

    postTerminate();
    std::optional<int> status;
    // Up to 20 times, a new file is written under root and the monitor given 1 s to exit; status
    // stays empty if it never does.
    for (int nudge = 0; !status && nudge < 20; ++nudge) {
        writeFile(root.path() / ("stop-" + std::to_string(nudge)));
        status = monitor.waitFor(1s);
    }
    const std::string output = monitor.output();
    std::size_t droppedReports = 0;
    // Counts each "# Event" in the monitor's output as one dropped-events report; searching from
    // at + 1 moves past the match just found.
    for (std::size_t at = output.find("# Event"); at != std::string::npos;
         at = output.find("# Event", at + 1)) {
        ++droppedReports;
    }
    std::size_t scans = 0;
    // Scans are counted over every batch received, including those before the phases.
    for (const auto& batch : recorder.batches()) {
        for (const auto& event : batch.events) scans += event.type == "FSE_SCAN";
    }

    std::printf("records posted:           %zu machine-wide\n", allEvents);
    std::printf("dropped-events records:   %zu from the kernel, %zu FSE_SCAN records received\n",
                droppedReports, scans);
    std::printf("monitor peak memory:      %s\n", peakMemory.c_str());
    std::printf("monitor CPU time:         %.2f s, %.2f us per record\n", cpu,
                allEvents ? cpu * 1e6 / static_cast<double>(allEvents) : 0.0);
    std::printf("monitor exit:             %s\n", status ? "stopped" : "still running (killed)");
    return complete ? 0 : 1;
}
