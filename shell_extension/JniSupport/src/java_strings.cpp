#include "jni_support/java_strings.h"

#include <limits>
#include <stdexcept>

#include "jni_support/scoped_local_ref.h"
#include "jni_support/scoped_string_chars.h"

namespace jni {
namespace {

jstring newJavaString(JNIEnv* env, std::u16string_view units) {
    if (units.size() > static_cast<size_t>(std::numeric_limits<jsize>::max())) {
        throw std::length_error("string too long for a Java string");
    }
    // jchar and char16_t are both 16-bit unsigned code units.
    return env->NewString(reinterpret_cast<const jchar*>(units.data()),
                          static_cast<jsize>(units.size()));
}

}  // namespace

platform::MaybeString fromJavaString(JNIEnv* env, jstring string) {
    if (!string) return std::nullopt;
    const ScopedStringChars chars(env, string);
    // A failed fetch always comes with a pending exception; either way there
    // are no code units to read.
    if (env->ExceptionCheck() || !chars.get()) return platform::String();
    const jsize length = env->GetStringLength(string);
    return platform::String(reinterpret_cast<const char16_t*>(chars.get()),
                            static_cast<size_t>(length));
}

jstring toJavaString(JNIEnv* env, const platform::MaybeString& string) {
    return newJavaString(env, string ? std::u16string_view(*string) : std::u16string_view(u""));
}

jstring toJavaStringOrNull(JNIEnv* env, const platform::MaybeString& string) {
    return string ? newJavaString(env, *string) : nullptr;
}

jobjectArray toJavaStringArray(JNIEnv* env, const std::vector<platform::MaybeString>& strings) {
    if (strings.size() > static_cast<size_t>(std::numeric_limits<jsize>::max())) {
        throw std::length_error("too many strings for a Java array");
    }
    jobjectArray array = nullptr;
    {
        const ScopedLocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
        if (!stringClass) return nullptr;
        array = env->NewObjectArray(static_cast<jsize>(strings.size()), stringClass.get(), nullptr);
    }
    ScopedLocalRef<jobjectArray> result(env, array);
    if (!result) return nullptr;
    for (size_t index = 0; index < strings.size(); ++index) {
        if (!strings[index]) continue;
        const ScopedLocalRef<jstring> element(env, newJavaString(env, *strings[index]));
        // With an element missing the array would pass for a full one, and
        // further JNI calls must not run under the pending exception.
        if (!element) return nullptr;
        env->SetObjectArrayElement(result.get(), static_cast<jsize>(index), element.get());
    }
    return result.release();
}

}  // namespace jni
