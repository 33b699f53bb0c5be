// Test-only natives of com.vantry.test.JavaStringsProbe that run the shared
// conversions and the boundary guard inside a real JVM.
#include <jni.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "jni_support/scoped_local_ref.h"
#include "platform/exception.h"

namespace {
// The fetch result crosses from fetchWithExceptionPending to lastFetch, two separate native calls
// that may come from different Java threads, so the lock guards it.
std::mutex gLastFetchLock;
platform::MaybeString gLastFetch;
}  // namespace

extern "C" {

// A null Java string becomes no string and comes back as the empty Java string, while
// roundTripOrNull gives null for the same input.
JNIEXPORT jstring JNICALL Java_com_vantry_test_JavaStringsProbe_roundTrip(JNIEnv* env, jclass,
                                                                          jstring string) {
    return jni::guard("roundTrip", jni::kFailedObject,
                      [&] { return jni::toJavaString(env, jni::fromJavaString(env, string)); });
}

JNIEXPORT jstring JNICALL Java_com_vantry_test_JavaStringsProbe_roundTripOrNull(JNIEnv* env, jclass,
                                                                                jstring string) {
    return jni::guard("roundTripOrNull", jni::kFailedObject, [&] {
        return jni::toJavaStringOrNull(env, jni::fromJavaString(env, string));
    });
}

JNIEXPORT jobjectArray JNICALL Java_com_vantry_test_JavaStringsProbe_toArray(JNIEnv* env, jclass,
                                                                             jobjectArray input) {
    return jni::guard("toArray", jni::kFailedObject, [&]() -> jobjectArray {
        std::vector<platform::MaybeString> strings;
        const jsize length = env->GetArrayLength(input);
        for (jsize i = 0; i < length; ++i) {
            // Each element's local reference is deleted within its own iteration, so a long input
            // array does not pile up local references in this native's frame.
            const jni::ScopedLocalRef<jstring> element(
                env, static_cast<jstring>(env->GetObjectArrayElement(input, i)));
            strings.push_back(jni::fromJavaString(env, element.get()));
        }
        return jni::toJavaStringArray(env, strings);
    });
}

// Raises a Java exception, then converts the string with it pending; the
// result waits for lastFetch.
JNIEXPORT void JNICALL Java_com_vantry_test_JavaStringsProbe_fetchWithExceptionPending(
    JNIEnv* env, jclass, jstring string, jstring message) {
    // The message is copied out before the throw, while no exception is pending yet.
    std::string text;
    {
        const char* chars = env->GetStringUTFChars(message, nullptr);
        text = chars;
        env->ReleaseStringUTFChars(message, chars);
    }
    const jni::ScopedLocalRef<jclass> type(env, env->FindClass("java/lang/IllegalStateException"));
    env->ThrowNew(type.get(), text.c_str());
    // The conversion runs with the exception pending, and the native returns with it still
    // pending. The Java caller therefore sees the exception rather than a result, and reads the
    // fetch through lastFetch instead.
    auto fetched = jni::fromJavaString(env, string);
    const std::lock_guard lock(gLastFetchLock);
    gLastFetch = std::move(fetched);
}

// A stored no-string comes back as null, and the empty string comes back as the empty Java string.
JNIEXPORT jstring JNICALL Java_com_vantry_test_JavaStringsProbe_lastFetch(JNIEnv* env, jclass) {
    const std::lock_guard lock(gLastFetchLock);
    return jni::toJavaStringOrNull(env, gLastFetch);
}

JNIEXPORT jstring JNICALL Java_com_vantry_test_JavaStringsProbe_throwInGuard(JNIEnv* env, jclass) {
    // The string made before the throw is a local reference, which the virtual machine frees when
    // the native returns. The guard turns the runtime_error into null.
    return jni::guard("throwInGuard", jni::kFailedObject, [&]() -> jstring {
        jni::toJavaString(env, platform::String(u"made before the throw"));
        throw std::runtime_error("stopped at the boundary");
    });
}

JNIEXPORT jboolean JNICALL Java_com_vantry_test_JavaStringsProbe_throwInPool(JNIEnv*, jclass) {
    // The pool ends before the guard returns JNI_FALSE for the platform exception.
    return jni::guardInPool("throwInPool", jni::kFailedBoolean, []() -> jboolean {
        throw platform::Exception("NSGenericException", "stopped at the boundary");
    });
}

}  // extern "C"
