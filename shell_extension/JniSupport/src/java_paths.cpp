#include "jni_support/java_paths.h"

#include <new>
#include <optional>
#include <string>

#include "jni_support/java_strings.h"
#include "platform/exception.h"
#include "platform/path_text.h"

namespace jni {
namespace {

// The string's code units, as the virtual machine holds them; none when they
// cannot be had (the exception stays pending).
std::optional<std::u16string> codeUnits(JNIEnv* env, jstring string) {
    const jsize length = env->GetStringLength(string);
    std::u16string units(static_cast<size_t>(length), u'\0');
    // jchar and char16_t are both 16-bit unsigned code units.
    env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(units.data()));
    if (env->ExceptionCheck()) return std::nullopt;
    return units;
}

}  // namespace

platform::MaybeString fromJavaPath(JNIEnv* env, jstring string) {
    platform::MaybeString path = fromJavaString(env, string);
    if (path && !platform::isPathText(*path)) {
        throw platform::Exception("NSInvalidArgumentException",
                                  "a path holds a NUL character or an unpaired surrogate");
    }
    return path;
}

ScopedUtfPath::ScopedUtfPath(JNIEnv* env, jstring string) noexcept
    : chars_(env, string), usable_(false) {
    if (!chars_) return;
    try {
        const auto units = codeUnits(env, string);
        usable_ = units && platform::isPathText(*units);
    } catch (const std::bad_alloc&) {
        // A path too long to test is not used.
    }
}

}  // namespace jni
