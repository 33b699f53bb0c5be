#pragma once
// What the monitor's process tests and its benchmark share: a private
// notification namespace, scratch folders, and a recorder of the "qk_event"
// batches that the monitor posts.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "platform/notification_center.h"

namespace fsmonitor::testing {

// A new directory, removed with its contents when the object goes away.
class TempDir {
  public:
    // Under parent; the path is canonical, as the monitor reports paths.
    explicit TempDir(const std::filesystem::path& parent, const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One event dictionary, its strings as UTF-8; absent keys are empty.
struct Event {
    std::string type, path, secondPath, vnodeType;
    bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Event& event);

struct Batch {
    std::chrono::steady_clock::time_point received;
    std::size_t size = 0;       // events in the batch, machine-wide
    std::vector<Event> events;  // those about the recorder's folder, and scans without a path
    bool wellFormed = true;     // user information {"events": [dictionaries of strings]}, non-empty
};

// Gives this process and the children it starts their own notification
// directory, so that no other test's monitor hears this test's
// "qk_terminate_monitor". Must come before the first use of the default center.
class NotificationNamespace {
  public:
    explicit NotificationNamespace(std::optional<uid_t> owner = std::nullopt);
    std::string environmentEntry() const;
    // The observers' endpoints of a notification whose name is plain ASCII.
    std::vector<std::string> endpoints(const std::string& name) const;

  private:
    TempDir dir_;
};

// Records every "qk_event" delivered to the calling thread's run loop,
// keeping the events about one folder (the machine may be busy).
class BatchRecorder {
  public:
    explicit BatchRecorder(std::filesystem::path folder);
    ~BatchRecorder();
    // Runs the calling thread's run loop until the condition holds or the
    // time-out passes; returns whether it holds.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    void pumpFor(std::chrono::milliseconds duration);
    const std::vector<Batch>& batches() const { return batches_; }
    // Events whose path or second path lies at or below the folder, in order.
    std::vector<Event> eventsUnder(const std::filesystem::path& folder) const;

  private:
    std::filesystem::path folder_;
    std::vector<Batch> batches_;
    platform::DistributedNotificationCenter::ObserverId observer_;
};

bool isAtOrBelow(const std::string& path, const std::filesystem::path& folder);

bool isAbout(const Event& event, const std::filesystem::path& folder);

// Creates probe files in the recorder's folder until the monitor reports one: from then
// on it reads the device. Returns false when nothing arrives in time.
bool waitUntilReporting(BatchRecorder& recorder, const std::filesystem::path& folder,
                        std::chrono::milliseconds timeout);

// Posts "qk_terminate_monitor" in this process's namespace.
void postTerminate();

// Creates (or truncates) the file, writes the text, closes it.
void writeFile(const std::filesystem::path& file, const std::string& text = {});

ChildProcess::Options monitorOptions(const NotificationNamespace& notifications);

// The monitor copied into `folder` under `name`: tests of the reaper, which
// other work on the machine may run, kill every process that bears the
// monitor's own name.
ChildProcess::Options renamedMonitorOptions(const NotificationNamespace& notifications,
                                            const std::filesystem::path& folder,
                                            const std::string& name);

// A field of /proc/<pid>/status ("VmRSS", "VmHWM"...), or "?".
std::string procField(pid_t pid, const std::string& name);

bool killedBySignal9(const std::optional<int>& status);

// The command name of a process; the kernel keeps 15 bytes of it.
std::string commandName(pid_t pid);

}  // namespace fsmonitor::testing
