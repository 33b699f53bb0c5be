#include "tray_action.h"

#include "jni_support/scoped_local_ref.h"

namespace deskglue {
namespace {

constexpr const char* kTrayClass = "com/vantry/ui/MacTray";

// Looked up afresh for every choice; the library holds no global reference.
void invoke(JNIEnv* env, jint tag) {
    const jni::ScopedLocalRef<jclass> type(env, env->FindClass(kTrayClass));
    if (type) {
        const jmethodID method = env->GetStaticMethodID(type.get(), "executeAction", "(I)V");
        if (method) env->CallStaticVoidMethod(type.get(), method, tag);
    }
    // A missing class or method, or what executeAction threw, so that the
    // next choice still reaches Java.
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
}

}  // namespace

void callExecuteAction(JavaVM& jvm, jint tag) {
    JNIEnv* env = nullptr;
    bool attachedHere = false;
    if (jvm.GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) {
        if (jvm.AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
        attachedHere = true;
    }
    invoke(env, tag);
    // A thread that was attached before the choice stays attached.
    if (attachedHere) jvm.DetachCurrentThread();
}

}  // namespace deskglue
