#pragma once
// The bridge's one watcher object: the folder registry, the listener thread
// that receives the monitor's qk_event batches, the stop request to the
// monitor, and the calls into the server's Java class
// com.vantry.folderwatcher.FolderWatcher.
#include <jni.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "event_mapping.h"
#include "folder_registry.h"
#include "platform/folder_trees.h"
#include "platform/notification_center.h"
#include "platform/string.h"

namespace dirsentry {

class FolderWatcher : public ServerCallbacks {
  public:
    FolderWatcher();
    ~FolderWatcher() override;
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    void setJVM(JavaVM* jvm);

    // Registers the folder; one on a file system that the monitor cannot
    // watch is watched by the bridge itself, while its own watches run.
    void addFolder(const platform::String& path, FolderID id);
    // Unregisters the folder, and stops watching the path it leaves.
    void removeFolderByID(FolderID id);

    // Starts the listener thread once; later calls do nothing. Returns once
    // the thread observes qk_event, so that no batch posted afterwards is missed.
    void startListening();
    // Launches the monitor program detached, with MISTRANE_MOUNT_PATH in its
    // environment only. Nothing is launched when the program file does not
    // exist, nor while a monitor launched earlier has not been asked to stop.
    void launchMonitor(const platform::String& programPath, const platform::String& mountPath);
    // Asks the monitor to stop.
    void terminateMonitor();

    // The bridge's own watches (one descriptor, read on the listener thread):
    // started with the listener, stopped with the monitor, started again with
    // every registered folder they should watch. Start after startListening.
    void startOwnWatches();
    void stopOwnWatches();

    // The listener thread's JNI environment, attached on first use and never
    // detached; null when none can be had.
    JNIEnv* env();

    void relayOp(Operation op, FolderID folder, const platform::MaybeString& path,
                 const platform::MaybeString& secondPath) override;
    void forceScanForDir(FolderID folder) override;
    void fullScan() override;

    // No string gives null, not the empty Java string.
    static jstring toJavaString(const platform::MaybeString& text, JNIEnv* env);

  private:
    // The listener thread's body; it never returns in a running system.
    void listenForEvents(std::promise<void>& observing);

    std::shared_ptr<platform::FolderTrees> ownWatches();
    void watchFolder(const platform::String& path);
    // Listener thread only.
    void openOwnWatches();
    void deliver(const std::vector<platform::FolderChange>& changes);

    platform::DistributedNotificationCenter& _notificationCenter;
    FolderRegistry registry_;
    EventMapping mapping_;
    std::once_flag listenerStarted_;
    // Work for the listener thread; set before startListening returns.
    std::function<bool(std::function<void()>)> toListener_;
    std::thread::id listenerThread_;

    // Guards only the pointer: never held with another lock nor during a call.
    std::mutex ownWatchesLock_;
    std::shared_ptr<platform::FolderTrees> ownWatches_;
    std::atomic<bool> monitorLaunched_ = false;

    // Guards the one-time attachment and lookups; never held with the
    // registry's lock, nor during a call into Java.
    std::recursive_mutex attachLock_;
    JavaVM* _JVM = nullptr;
    JNIEnv* _env = nullptr;
    jclass _callbackClass = nullptr;
    jmethodID _callbackMethod = nullptr;
    jmethodID _forceScanMethod = nullptr;
};

// "/Volumes/%@/" filled with the volume name; no name leaves it empty.
platform::String mountPathFor(const platform::MaybeString& volumeName);

}  // namespace dirsentry

// The process's one watcher: empty until the first start, then never freed.
extern "C" JNIEXPORT dirsentry::FolderWatcher* g_fw;
