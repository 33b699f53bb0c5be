/*
 * Test helpers around a running monitor: a temporary directory made the notification namespace
 * through PELLORAN_NOTIFICATION_DIR, a recorder that turns each "qk_event" notification into a
 * Batch, run-loop pumping with deadlines, and small file and /proc helpers. Callers make file
 * changes and then pump the current run loop through pumpUntil or pumpFor while waiting for
 * batches. Each batch keeps only events about the recorder's folder plus FSE_SCAN events without a
 * path, while wellFormed records whether the whole payload had the expected shape.
 */
#include "MonitorSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <stdexcept>

#include "platform/property_list.h"
#include "platform/run_loop.h"
#include "platform/string.h"

namespace fsmonitor::testing {
namespace {

using platform::ascii;

// A missing key reads as an empty string and leaves wellFormed alone; a key holding something
// other than a string clears it, so a field such as second_path may be absent but not mistyped.
std::string stringAt(const platform::Dictionary& dictionary, const char* key, bool& wellFormed) {
    const auto found = dictionary.find(ascii(key));
    if (found == dictionary.end()) return {};
    const platform::String* text = found->second.string();
    if (!text) {
        wellFormed = false;
        return {};
    }
    return platform::toUtf8(*text);
}

// A batch starts not well formed and stays so unless userInfo is a dictionary whose only key is
// "events", holding a non-empty array; size counts every entry of that array, including entries
// dropped below.
Batch toBatch(const platform::Notification& notification, const std::filesystem::path& folder) {
    Batch batch{std::chrono::steady_clock::now(), 0, {}, false};
    if (!notification.userInfo) return batch;
    const platform::Dictionary* info = notification.userInfo->dictionary();
    if (!info || info->size() != 1 || !info->contains(ascii("events"))) return batch;
    const platform::Array* events = info->at(ascii("events")).array();
    if (!events || events->empty()) return batch;
    batch.wellFormed = true;
    batch.size = events->size();
    for (const platform::Value& value : *events) {
        const platform::Dictionary* dictionary = value.dictionary();
        if (!dictionary) {
            batch.wellFormed = false;
            continue;
        }
        Event event{stringAt(*dictionary, "type", batch.wellFormed),
                    stringAt(*dictionary, "path", batch.wellFormed),
                    stringAt(*dictionary, "second_path", batch.wellFormed),
                    stringAt(*dictionary, "vnode_type", batch.wellFormed)};
        // More than four keys, or an empty or missing type, clears wellFormed; the entry is still
        // kept if it matches the folder.
        if (event.type.empty() || dictionary->size() > 4) batch.wellFormed = false;
        // Events about other folders are dropped here, yet they still count in size and in the
        // wellFormed checks.
        if (isAbout(event, folder) || (event.type == "FSE_SCAN" && event.path.empty())) {
            batch.events.push_back(std::move(event));
        }
    }
    return batch;
}

}  // namespace

TempDir::TempDir(const std::filesystem::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed under " + parent.string());
    // canonical gives an absolute path with symbolic links resolved; the prefix comparison in
    // isAtOrBelow depends on both sides being spelled the same way.
    path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::ostream& operator<<(std::ostream& out, const Event& event) {
    out << "{" << event.type;
    if (!event.path.empty()) out << " path=" << event.path;
    if (!event.secondPath.empty()) out << " second_path=" << event.secondPath;
    if (!event.vnodeType.empty()) out << " " << event.vnodeType;
    return out << "}";
}

NotificationNamespace::NotificationNamespace(std::optional<uid_t> owner)
    : dir_(std::filesystem::temp_directory_path(), "fsmonitor-notifications-") {
    if (owner && chown(dir_.path().c_str(), *owner, *owner) != 0) {
        throw std::runtime_error("chown of the notification directory failed");
    }
    // Overwrites the variable in this process, so children started afterwards inherit it even
    // without environmentEntry.
    setenv("PELLORAN_NOTIFICATION_DIR", dir_.path().c_str(), 1);
}

std::string NotificationNamespace::environmentEntry() const {
    return "PELLORAN_NOTIFICATION_DIR=" + dir_.path().string();
}

std::vector<std::string> NotificationNamespace::endpoints(const std::string& name) const {
    std::vector<std::string> found;
    std::error_code error;
    // The error code turns a missing directory into an empty list instead of an exception; tests
    // use an empty list to check that no endpoint outlives the monitor.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / name, error)) {
        found.push_back(entry.path().filename());
    }
    return found;
}

BatchRecorder::BatchRecorder(std::filesystem::path folder)
    : folder_(std::move(folder)),
      observer_(platform::DistributedNotificationCenter::defaultCenter().addObserver(
          ascii("qk_event"), [this](const platform::Notification& notification) {
              // Captures this, so the recorder has to outlive every delivery; the destructor
              // removes the observer for that reason.
              batches_.push_back(toBatch(notification, folder_));
          })) {}

BatchRecorder::~BatchRecorder() {
    platform::DistributedNotificationCenter::defaultCenter().removeObserver(observer_);
}

bool BatchRecorder::pumpUntil(const std::function<bool()>& condition,
                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Each run lasts at most 100 ms, so the condition is checked again at least that often and
        // the deadline is never passed: with 250 ms left and each run using its full slice, the
        // slices are 100, 100, then 50.
        platform::RunLoop::current().runOnce(std::min(left, std::chrono::milliseconds(100)));
    }
    return true;
}

void BatchRecorder::pumpFor(std::chrono::milliseconds duration) {
    // The condition is never true, so this pumps for the whole duration and records whatever
    // arrives.
    pumpUntil([] { return false; }, duration);
}

bool isAtOrBelow(const std::string& path, const std::filesystem::path& folder) {
    const std::string prefix = folder.string();
    // The boundary check keeps out a sibling with a longer name: for folder /x/ops, both /x/ops
    // and /x/ops/a match but /x/opsy does not.
    return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

bool isAbout(const Event& event, const std::filesystem::path& folder) {
    // A rename counts when either its source or its destination is under the folder.
    return isAtOrBelow(event.path, folder) || isAtOrBelow(event.secondPath, folder);
}

std::vector<Event> BatchRecorder::eventsUnder(const std::filesystem::path& folder) const {
    std::vector<Event> found;
    for (const Batch& batch : batches_) {
        for (const Event& event : batch.events) {
            if (isAbout(event, folder)) found.push_back(event);
        }
    }
    return found;
}

bool waitUntilReporting(BatchRecorder& recorder, const std::filesystem::path& folder,
                        std::chrono::milliseconds timeout) {
    const auto probes = folder / "probes";
    std::filesystem::create_directories(probes);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A new probe file each round, with up to 1.5 s of pumping per probe, until any event under
    // probes arrives or the deadline passes; the probe files are left in the folder.
    for (int probe = 0; std::chrono::steady_clock::now() < deadline; ++probe) {
        writeFile(probes / std::to_string(probe));
        if (recorder.pumpUntil([&] { return !recorder.eventsUnder(probes).empty(); },
                               std::chrono::milliseconds(1500))) {
            return true;
        }
    }
    return false;
}

void postTerminate() {
    platform::DistributedNotificationCenter::defaultCenter().post(ascii("qk_terminate_monitor"));
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
    // O_TRUNC replaces earlier content; with empty text nothing is written, so the file is only
    // created or truncated.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string());
    const bool written =
        text.empty() || write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) throw std::runtime_error("cannot write " + file.string());
}

ChildProcess::Options monitorOptions(const NotificationNamespace& notifications) {
    return {PELLORAN_FSMONITOR_PATH, {}, {notifications.environmentEntry()}, std::nullopt};
}

ChildProcess::Options renamedMonitorOptions(const NotificationNamespace& notifications,
                                            const std::filesystem::path& folder,
                                            const std::string& name) {
    auto options = monitorOptions(notifications);
    options.program = (folder / name).string();
    // copy_file with default options throws if a file already has this name, so each folder and
    // name pair can be used once.
    std::filesystem::copy_file(PELLORAN_FSMONITOR_PATH, options.program);
    return options;
}

std::string procField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) {
            const auto value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    // "?" means the field was not found or the status file could not be read; a field that is
    // found but has no value gives an empty string.
    return "?";
}

bool killedBySignal9(const std::optional<int>& status) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
}

std::string commandName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // The kernel keeps at most 15 characters of the command name, which is why tests compare with
    // "PelloranFSMonit"; a process that is gone gives an empty string.
    std::getline(comm, name);
    return name;
}

}  // namespace fsmonitor::testing
