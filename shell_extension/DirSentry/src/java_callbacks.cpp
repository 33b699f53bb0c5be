// The calls into the server's Java class, all made on the listener thread.
#include "folder_watcher.h"
#include "jni_support/java_strings.h"
#include "jni_support/scoped_local_ref.h"
#include "platform/log.h"

namespace dirsentry {
namespace {

constexpr const char* kCallbackClass = "com/vantry/folderwatcher/FolderWatcher";

// A Java exception that a call-back leaves pending is printed and cleared, so
// that the next call still reaches Java.
void describeAndClear(JNIEnv* env) {
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
}

jmethodID staticMethod(JNIEnv* env, jclass type, const char* name, const char* signature) {
    jmethodID method = env->GetStaticMethodID(type, name, signature);
    if (!method) env->ExceptionClear();
    return method;
}

}  // namespace

JNIEnv* FolderWatcher::env() {
    const std::lock_guard lock(attachLock_);
    if (_env) return _env;
    if (!_JVM) return nullptr;
    JNIEnv* attached = nullptr;
    if (_JVM->AttachCurrentThread(reinterpret_cast<void**>(&attached), nullptr) != JNI_OK) {
        platform::log("Count not attach thread to env");
        return nullptr;
    }
    _env = attached;
    // Looked up once, on this thread, so the class comes from the system class loader.
    const jni::ScopedLocalRef<jclass> local(_env, _env->FindClass(kCallbackClass));
    if (!local) {
        _env->ExceptionClear();
        return _env;
    }
    _callbackClass = static_cast<jclass>(_env->NewGlobalRef(local.get()));
    if (!_callbackClass) {
        _env->ExceptionClear();
        return _env;
    }
    _callbackMethod = staticMethod(_env, _callbackClass, "FWCallback",
                                   "(IJLjava/lang/String;Ljava/lang/String;)V");
    _forceScanMethod = staticMethod(_env, _callbackClass, "ForceScan", "(J)V");
    return _env;
}

void FolderWatcher::relayOp(Operation op, FolderID folder, const platform::MaybeString& path,
                            const platform::MaybeString& secondPath) {
    JNIEnv* current = env();
    if (!current || !_callbackClass || !_callbackMethod) return;
    const jni::ScopedLocalRef<jstring> javaPath(current, toJavaString(path, current));
    // A string that the virtual machine could not make leaves an exception
    // pending, under which no further call may be made: the change goes
    // unreported, and the exception is printed and cleared.
    if (current->ExceptionCheck()) return describeAndClear(current);
    const jni::ScopedLocalRef<jstring> javaSecondPath(current, toJavaString(secondPath, current));
    if (current->ExceptionCheck()) return describeAndClear(current);
    current->CallStaticVoidMethod(_callbackClass, _callbackMethod, static_cast<jint>(op),
                                  static_cast<jlong>(folder), javaPath.get(), javaSecondPath.get());
    describeAndClear(current);
}

void FolderWatcher::forceScanForDir(FolderID folder) {
    JNIEnv* current = env();
    if (!current || !_callbackClass || !_forceScanMethod) return;
    current->CallStaticVoidMethod(_callbackClass, _forceScanMethod, static_cast<jlong>(folder));
    describeAndClear(current);
}

void FolderWatcher::fullScan() {
    // A snapshot, so that no registry lock is held during the calls.
    for (FolderID folder : registry_.allFolderIDs()) forceScanForDir(folder);
}

jstring FolderWatcher::toJavaString(const platform::MaybeString& text, JNIEnv* env) {
    return jni::toJavaStringOrNull(env, text);
}

}  // namespace dirsentry
