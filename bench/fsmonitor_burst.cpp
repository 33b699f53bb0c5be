// Burst benchmark for PelloranFSMonitor: creates many files in new nested
// directories while the monitor runs, then reports what reached "qk_event",
// what never did (and whether an "FSE_SCAN" covers it), and the monitor's peak
// memory and CPU time. Run as root:
//   fsmonitor_burst [files=100000] [directories=1000] [parent=/var/tmp]
// Directories are chains of 10 nested levels; files are spread evenly over them.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

constexpr int kLevelsPerChain = 10;

std::string procField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) {
            const auto value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return "?";
}

// User plus system CPU seconds from /proc/<pid>/stat (fields 14 and 15).
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<fs::path> createBurst(const fs::path& root, int files, int directories) {
    std::vector<fs::path> created;
    created.reserve(static_cast<std::size_t>(files));
    const int chains = std::max(1, directories / kLevelsPerChain);
    const int perDirectory = files / (chains * kLevelsPerChain);
    int made = 0;
    for (int chain = 0; chain < chains; ++chain) {
        fs::path directory = root / ("chain" + std::to_string(chain));
        for (int level = 0; level < kLevelsPerChain; ++level) {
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

bool coveredByScan(const std::string& file, const std::vector<std::string>& scanPaths) {
    for (const auto& scan : scanPaths) {
        if (scan.empty() || isAtOrBelow(file, scan)) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::fprintf(stderr, "fsmonitor_burst needs root (the event device is root only)\n");
        return 77;
    }
    const int files = argc > 1 ? std::stoi(argv[1]) : 100000;
    const int directories = argc > 2 ? std::stoi(argv[2]) : 1000;
    const fs::path parent = argc > 3 ? fs::path(argv[3]) : fs::path("/var/tmp");

    NotificationNamespace notifications;
    TempDir root(parent, "fsmonitor-burst-");
    BatchRecorder recorder(root.path());
    ChildProcess monitor(monitorOptions(notifications));
    if (!waitUntilReporting(recorder, root.path(), 30s)) {
        std::fprintf(stderr, "the monitor reports nothing:\n%s\n", monitor.output().c_str());
        return 1;
    }
    const std::size_t batchesBefore = recorder.batches().size();
    const double cpuBefore = cpuSeconds(monitor.pid());

    const fs::path burst = root.path() / "burst";
    fs::create_directory(burst);
    std::vector<fs::path> created;
    std::atomic<bool> burstDone = false;
    const auto start = Clock::now();
    Clock::time_point burstEnd;
    std::thread writer([&] {
        created = createBurst(burst, files, directories);
        burstEnd = Clock::now();
        burstDone = true;
    });
    // Deliveries run on this thread's run loop while the writer works.
    std::size_t lastCount = 0;
    auto lastChange = Clock::now();
    recorder.pumpUntil(
        [&] {
            const std::size_t count = recorder.eventsUnder(burst).size();
            if (count != lastCount) lastCount = count, lastChange = Clock::now();
            return burstDone && Clock::now() - lastChange > 5s;
        },
        600s);
    writer.join();
    const auto lastEvent = lastChange;

    const std::string peakMemory = procField(monitor.pid(), "VmHWM");
    const double cpu = cpuSeconds(monitor.pid()) - cpuBefore;

    std::set<std::string> reported;
    std::map<std::string, std::size_t> byType;
    std::vector<std::string> scanPaths;
    const auto events = recorder.eventsUnder(burst);
    for (const auto& event : events) {
        ++byType[event.type];
        if (event.type == "FSE_SCAN") scanPaths.push_back(event.path);
        reported.insert(event.path);
        if (!event.secondPath.empty()) reported.insert(event.secondPath);
    }
    std::size_t allEvents = 0, largestBatch = 0;
    for (std::size_t i = batchesBefore; i < recorder.batches().size(); ++i) {
        const auto& batch = recorder.batches()[i];
        allEvents += batch.size;
        largestBatch = std::max(largestBatch, batch.size);
        for (const auto& event : batch.events) {
            if (event.type == "FSE_SCAN" && event.path.empty()) scanPaths.push_back({});
        }
    }
    std::size_t missing = 0, missingCovered = 0;
    for (const auto& file : created) {
        if (reported.contains(file.string())) continue;
        ++missing;
        if (coveredByScan(file.string(), scanPaths)) ++missingCovered;
    }

    postTerminate();
    std::optional<int> status;
    for (int nudge = 0; !status && nudge < 20; ++nudge) {
        writeFile(root.path() / ("stop-" + std::to_string(nudge)));
        status = monitor.waitFor(1s);
    }
    const std::string output = monitor.output();
    std::size_t droppedReports = 0;
    for (std::size_t at = output.find("# Event"); at != std::string::npos;
         at = output.find("# Event", at + 1)) {
        ++droppedReports;
    }

    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::printf("files created:            %zu in %d directories, %.2f s\n", created.size(),
                directories, seconds(burstEnd - start));
    std::printf("last event delivered at:  %.2f s after the burst started\n",
                seconds(lastEvent - start));
    std::printf("events under the burst:   %zu\n", events.size());
    for (const auto& [type, count] : byType) std::printf("  %-22s %zu\n", type.c_str(), count);
    std::printf("events machine-wide:      %zu in %zu batches (largest %zu)\n", allEvents,
                recorder.batches().size() - batchesBefore, largestBatch);
    std::printf("files never reported:     %zu (covered by FSE_SCAN: %zu, uncovered: %zu)\n",
                missing, missingCovered, missing - missingCovered);
    std::printf("dropped-events records:   %zu\n", droppedReports);
    std::printf("monitor peak memory:      %s\n", peakMemory.c_str());
    std::printf("monitor CPU time:         %.2f s\n", cpu);
    std::printf("monitor exit:             %s\n", status ? "stopped" : "still running (killed)");
    return missing - missingCovered == 0 ? 0 : 1;
}
