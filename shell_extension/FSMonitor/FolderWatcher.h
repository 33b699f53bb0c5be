#pragma once
// The monitor's one object: it reads the kernel's file-system events on its
// reader thread, queues them as event dictionaries, and posts what is queued
// once a second as "qk_event" on its sender thread, until "qk_terminate_monitor"
// stops it at the next read.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "Helpers.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "platform/string.h"

namespace fsmonitor {

class FolderWatcher {
  public:
    // Observes "qk_terminate_monitor" on the calling thread's run loop, then
    // starts the reader and the sender threads. The mount path is not used:
    // the monitor reports the whole machine. The object must live until the
    // process ends, which only the reader thread brings about.
    explicit FolderWatcher(const platform::MaybeString& mountPath);

    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // The reader thread's body: ends the process, with status 1 when the
    // device cannot be set up or reports an unknown event type, else 0 after
    // the stop.
    [[noreturn]] void getFSEvents();
    // The sender thread's body.
    [[noreturn]] void sendEvents();
    void queueEvent(const platform::Dictionary& event);
    void terminate(const platform::Notification& notification);

  private:
    void handleRead(std::span<const std::uint8_t> data);
    // Ends the process, its stop endpoint removed first: no later poster
    // meets a monitor that is gone.
    [[noreturn]] void endProcess(int status);

    platform::DistributedNotificationCenter& _notificationCenter;
    std::atomic<bool> _exit{false};
    std::mutex _eventQueueLock;  // guards _eventQueue and nothing else
    EventQueue _eventQueue;
    std::optional<platform::DistributedNotificationCenter::ObserverId> _terminateObserver;
};

}  // namespace fsmonitor
