#include "FolderWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "EventRecordParser.h"
#include "Helpers.h"
#include "platform/boundary.h"
#include "platform/fsevents.h"
#include "platform/pool.h"

namespace fsmonitor {
namespace {

namespace fse = platform::fsevents;

// Types that the kernel reports to the monitor, indexed by event type: Finder
// information, owner and extended-attribute changes are left out.
constexpr std::array<std::int8_t, fse::kEventTypeCount> kReportFlags = {1, 1, 1, 1, 1, 1,
                                                                        0, 1, 0, 0, 0};
constexpr std::int32_t kEventQueueDepth = 4096;
constexpr std::size_t kReadBufferSize = 131072;
static_assert(kReadBufferSize >= fse::kMaxReadBytes, "a shorter read loses the rest of a run");

}  // namespace

FolderWatcher::FolderWatcher(const platform::MaybeString& /*mountPath*/)
    : _notificationCenter(platform::DistributedNotificationCenter::defaultCenter()) {
    // Without the observer the monitor still reports; only the orderly stop is lost.
    platform::guarded("FolderWatcher observer", [this] {
        _terminateObserver = _notificationCenter.addObserver(
            platform::ascii("qk_terminate_monitor"),
            [this](const platform::Notification& notification) { terminate(notification); });
    });
    std::thread([this] { getFSEvents(); }).detach();
    std::thread([this] { sendEvents(); }).detach();
}

void FolderWatcher::getFSEvents() {
    std::setbuf(stdout, nullptr);

    const int device = fse::open(fse::kDevicePath, O_RDONLY);
    if (device < 0) {
        std::perror("open");
        endProcess(1);
    }
    std::int32_t cloned = -1;
    fse::CloneRequest request{kReportFlags.data(), fse::kEventTypeCount, kEventQueueDepth, &cloned};
    if (fse::ioctl(device, fse::kCloneRequest, &request) < 0) {
        std::perror("ioctl");
        fse::close(device);
        endProcess(1);
    }
    fse::close(device);
    if (fse::ioctl(cloned, fse::kWantExtendedInfo, nullptr) < 0) {
        std::perror("ioctl");
        ::close(cloned);
        endProcess(1);
    }

    std::vector<std::uint8_t> buffer(kReadBufferSize);
    // The stop flag is seen only once a read returns: the stop waits for the
    // next event anywhere on the machine.
    while (!_exit) {
        // A failure inside one pass loses that read's events, not the reader.
        platform::guarded("getFSEvents", [&] {
            platform::Pool pool;
            const ssize_t count = ::read(cloned, buffer.data(), buffer.size());
            if (count > 0) handleRead({buffer.data(), static_cast<std::size_t>(count)});
        });
    }
    ::close(cloned);
    endProcess(0);
}

void FolderWatcher::handleRead(std::span<const std::uint8_t> data) {
    ParsedRead parsed = parseEventRecords(data);
    if (!parsed.diagnostics.empty()) {
        std::fwrite(parsed.diagnostics.data(), 1, parsed.diagnostics.size(), stdout);
    }
    for (const auto& event : parsed.events) queueEvent(event);
    if (parsed.unknownType) endProcess(1);
}

void FolderWatcher::queueEvent(const platform::Dictionary& event) {
    std::lock_guard lock(_eventQueueLock);
    _eventQueue.push(event);
}

// The reader ends the process while the other threads run: _exit skips the
// static destructors that they may still be using. Standard output is
// unbuffered, so nothing is lost.
void FolderWatcher::endProcess(int status) {
    if (_terminateObserver) _notificationCenter.removeObserver(*_terminateObserver);
    ::_exit(status);
}

void FolderWatcher::sendEvents() {
    const platform::String name = platform::ascii("qk_event");
    const platform::String eventsKey = platform::ascii("events");
    for (;;) {
        platform::guarded("sendEvents", [&] {
            platform::Pool pool;
            std::deque<platform::DictionaryList> batches;
            {
                std::lock_guard lock(_eventQueueLock);
                batches = _eventQueue.popAll();
            }
            // A busy second can fill several batches: they go out in order.
            for (const auto& events : batches) _notificationCenter.post(name, eventsKey, events);
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

void FolderWatcher::terminate(const platform::Notification& /*notification*/) { _exit = true; }

}  // namespace fsmonitor
