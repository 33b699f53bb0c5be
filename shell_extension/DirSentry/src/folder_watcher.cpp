/*
 * Builds the watcher around the shared notification center and runs the listener thread that feeds
 * qk_event payloads to the event mapping. It also launches or stops the monitor program. A promise
 * makes startListening block until the listener thread has its observer, poster and thread id in
 * place.
 */
#include "folder_watcher.h"

#include <future>
#include <thread>

#include "platform/boundary.h"
#include "platform/launch.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "platform/run_loop.h"

namespace dirsentry {

FolderWatcher::FolderWatcher()
    : _notificationCenter(platform::DistributedNotificationCenter::defaultCenter()),
      mapping_(registry_, *this, [](std::u16string_view line) { platform::log(line); }) {}

FolderWatcher::~FolderWatcher() {
    JNIEnv* current = nullptr;
    // GetEnv succeeds only on a thread already attached to the virtual machine, so the class
    // reference is released only from such a thread.
    if (_callbackClass && _JVM &&
        _JVM->GetEnv(reinterpret_cast<void**>(&current), JNI_VERSION_1_6) == JNI_OK) {
        current->DeleteGlobalRef(_callbackClass);
    }
}

void FolderWatcher::setJVM(JavaVM* jvm) {
    const std::lock_guard lock(attachLock_);
    _JVM = jvm;
}

void FolderWatcher::startListening() {
    std::call_once(listenerStarted_, [this] {
        std::promise<void> observing;
        auto observingStarted = observing.get_future();
        std::thread([this, observing = std::move(observing)]() mutable {
            listenForEvents(observing);
        }).detach();
        // Blocks until the listener thread sets the promise, after which toListener_ and
        // listenerThread_ hold their values.
        observingStarted.wait();
    });
}

void FolderWatcher::listenForEvents(std::promise<void>& observing) {
    platform::guarded("listenForEvents", [&] {
        platform::Pool pool;
        _notificationCenter.addReadingObserver(
            u"qk_event", [this](const platform::String&, platform::PayloadReader* userInfo) {
                mapping_.receiveEvents(userInfo);
            });
        toListener_ = platform::RunLoop::current().poster();
        listenerThread_ = std::this_thread::get_id();
        // Set only after the observer is added and the poster stored; after that the run loop
        // takes over the thread.
        observing.set_value();
        platform::RunLoop::current().run();
    });
}

void FolderWatcher::launchMonitor(const platform::String& programPath,
                                  const platform::String& mountPath) {
    // exchange lets only one call through while a launch stands. A failed launch clears the flag,
    // so a later call can try again.
    if (monitorLaunched_.exchange(true)) return;
    const auto program = platform::FileReference::forPath(programPath);
    if (!program || !platform::launchApplication(*program, {{u"MISTRANE_MOUNT_PATH", mountPath}})) {
        monitorLaunched_ = false;
    }
}

void FolderWatcher::terminateMonitor() {
    platform::log("posting termination notification......");
    // Cleared before posting, so the next launchMonitor may launch again.
    monitorLaunched_ = false;
    _notificationCenter.post(u"qk_terminate_monitor");
}

platform::String mountPathFor(const platform::MaybeString& volumeName) {
    // The volume "Data" gives "/Volumes/Data/"; no name gives "/Volumes//".
    return u"/Volumes/" + volumeName.value_or(u"") + u"/";
}

}  // namespace dirsentry
