// Memory of PelloranFSMonitor under chains of deeply nested folders, such as
// any user can make in a fraction of a second: the monitor's resident memory
// before, once the chains' events are read, and once the chains are deleted
// again. Target: at most 64 MiB with four chains of 2,000 levels, back under
// 32 MiB after their deletion. Run as root:
//   fsmonitor_deep_chains [chains=4] [levels=2000] [name-length=255] [parent=/var/tmp]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ChildProcess.h"
#include "MonitorSession.h"

namespace {

using namespace std::chrono_literals;
using namespace fsmonitor::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A chain of `levels` folders, each made inside the one before through its
// descriptor: no path of it is ever spelled out whole.
double makeChain(const fs::path& top, int levels, const std::string& name) {
    const auto start = Clock::now();
    int directory = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && directory >= 0; ++level) {
        mkdirat(directory, name.c_str(), 0755);
        const int next = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(directory);
        directory = next;
    }
    if (directory >= 0) close(directory);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Receives batches until the monitor has said nothing about the recorder's
// folder for 5 s.
void settle(BatchRecorder& recorder) {
    std::size_t seen = recorder.batches().size();
    auto lastChange = Clock::now();
    recorder.pumpUntil(
        [&] {
            for (; seen < recorder.batches().size(); ++seen) {
                if (!recorder.batches()[seen].events.empty()) lastChange = Clock::now();
            }
            return Clock::now() - lastChange > 5s;
        },
        600s);
}

void report(const char* when, pid_t monitor) {
    std::printf("%-28s VmRSS %-12s VmHWM %s\n", when, procField(monitor, "VmRSS").c_str(),
                procField(monitor, "VmHWM").c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::fprintf(stderr, "fsmonitor_deep_chains needs root (the event device is root only)\n");
        return 77;
    }
    const int chains = argc > 1 ? std::stoi(argv[1]) : 4;
    const int levels = argc > 2 ? std::stoi(argv[2]) : 2000;
    const std::string name(argc > 3 ? std::stoul(argv[3]) : 255, 'd');
    const fs::path parent = argc > 4 ? fs::path(argv[4]) : fs::path("/var/tmp");

    NotificationNamespace notifications;
    TempDir root(parent, "fsmonitor-deep-");
    BatchRecorder recorder(root.path());
    ChildProcess monitor(renamedMonitorOptions(notifications, root.path(), "deep-monitor"));
    if (!waitUntilReporting(recorder, root.path(), 30s)) {
        std::fprintf(stderr, "the monitor reports nothing:\n%s\n", monitor.output().c_str());
        return 1;
    }
    settle(recorder);
    report("before", monitor.pid());

    const fs::path chainsFolder = root.path() / "chains";
    fs::create_directory(chainsFolder);
    double seconds = 0;
    for (int chain = 0; chain < chains; ++chain) {
        const fs::path top = chainsFolder / ("chain" + std::to_string(chain));
        fs::create_directory(top);
        seconds += makeChain(top, levels, name);
    }
    std::printf("made %d chains of %d levels (names of %zu bytes) in %.2f s\n", chains, levels,
                name.size(), seconds);
    settle(recorder);
    report("after the chains", monitor.pid());

    // rm walks the chains through descriptors, as deep as they go.
    const std::string remove = "rm -rf '" + chainsFolder.string() + "'";
    if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "rm failed\n");
    settle(recorder);
    report("after their deletion", monitor.pid());

    std::size_t scans = 0, events = 0;
    for (const auto& batch : recorder.batches()) {
        for (const auto& event : batch.events) {
            ++events;
            scans += event.type == "FSE_SCAN";
        }
    }
    std::printf("records about the folder:   %zu, of which FSE_SCAN %zu\n", events, scans);
    postTerminate();
    return 0;
}
