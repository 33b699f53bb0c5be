// The natives of com.vantry.folderwatcher.DirSentry. Each returns 1 on every
// path, except the start, which returns 0 when the program path is null.
#include <jni.h>

#include <atomic>
#include <mutex>

#include "folder_id.h"
#include "folder_watcher.h"
#include "jni_support/java_paths.h"
#include "jni_support/native_boundary.h"
#include "platform/log.h"

// Published once by theWatcher and read through atomic_ref by every native; nothing here deletes
// it, so once set it stays valid.
dirsentry::FolderWatcher* g_fw = nullptr;

namespace {

using dirsentry::FolderWatcher;

using jni::fromJavaPath;

constexpr jint kDone = jni::kDirSentryResult;
constexpr jint kNoProgramPath = 0;

// The acquire load pairs with the release store in theWatcher, so a caller that sees the pointer
// also sees a fully constructed watcher.
FolderWatcher* watcher() { return std::atomic_ref(g_fw).load(std::memory_order_acquire); }

// A second start keeps the first watcher, its registry and its listener.
FolderWatcher& theWatcher() {
    // The mutex lets concurrent inits create at most one watcher; readers go through watcher()
    // without it.
    static std::mutex starting;
    const std::lock_guard lock(starting);
    if (FolderWatcher* existing = watcher()) return *existing;
    auto* created = new FolderWatcher();
    std::atomic_ref(g_fw).store(created, std::memory_order_release);
    return *created;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_vantry_folderwatcher_DirSentry_init(JNIEnv* env, jobject,
                                                                    jstring programPath, jint,
                                                                    jstring volumeName) {
    return jni::guardInPool("DirSentry.init", kDone, [&] {
        // The mount path is a path too: the volume name is one of its components.
        const platform::MaybeString volume = fromJavaPath(env, volumeName);
        const platform::MaybeString program = fromJavaPath(env, programPath);
        // The watcher is created and given the JVM before the null check, so it exists even when
        // init returns kNoProgramPath.
        FolderWatcher& fw = theWatcher();
        JavaVM* jvm = nullptr;
        if (env->GetJavaVM(&jvm) == JNI_OK) {
            fw.setJVM(jvm);
        } else {
            platform::log("Cannot get java vm");
        }
        if (!program) return kNoProgramPath;
        // The monitor is launched first, then listening starts, then the watcher's own watches.
        fw.launchMonitor(*program, dirsentry::mountPathFor(volume));
        fw.startListening();
        fw.startOwnWatches();
        return kDone;
    });
}

JNIEXPORT jint JNICALL Java_com_vantry_folderwatcher_DirSentry_addFolder(JNIEnv* env, jobject,
                                                                         jstring path,
                                                                         jlong folderID) {
    return jni::guardInPool("DirSentry.addFolder", kDone, [&] {
        FolderWatcher* fw = watcher();
        // Before any init, calls do nothing and still report kDone.
        if (!fw) return kDone;
        // A null path, or one that fails to convert, is ignored.
        if (const auto folderPath = fromJavaPath(env, path)) {
            fw->addFolder(*folderPath, dirsentry::folderIDFromJava(folderID));
        }
        return kDone;
    });
}

JNIEXPORT jint JNICALL Java_com_vantry_folderwatcher_DirSentry_removeFolder(JNIEnv*, jobject,
                                                                            jlong folderID) {
    return jni::guardInPool("DirSentry.removeFolder", kDone, [&] {
        if (FolderWatcher* fw = watcher()) {
            fw->removeFolderByID(dirsentry::folderIDFromJava(folderID));
        }
        return kDone;
    });
}

JNIEXPORT jint JNICALL Java_com_vantry_folderwatcher_DirSentry_shutdown(JNIEnv*, jobject) {
    // The watcher object is kept, so a later init reuses it through theWatcher rather than
    // creating another.
    return jni::guardInPool("DirSentry.shutdown", kDone, [&] {
        if (FolderWatcher* fw = watcher()) {
            fw->terminateMonitor();
            fw->stopOwnWatches();
        }
        return kDone;
    });
}

}  // extern "C"
