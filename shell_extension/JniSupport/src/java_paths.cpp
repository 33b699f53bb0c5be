#include "jni_support/java_paths.h"

#include <new>
#include <optional>
#include <string>

#include "jni_support/java_strings.h"
#include "platform/exception.h"

namespace jni {
namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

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

bool isPathText(std::u16string_view units) noexcept {
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit == u'\0' || isLowSurrogate(unit)) return false;
        if (isHighSurrogate(unit)) {
            if (i + 1 == units.size() || !isLowSurrogate(units[i + 1])) return false;
            ++i;
        }
    }
    return true;
}

platform::MaybeString fromJavaPath(JNIEnv* env, jstring string) {
    platform::MaybeString path = fromJavaString(env, string);
    if (path && !isPathText(*path)) {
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
        usable_ = units && isPathText(*units);
    } catch (const std::bad_alloc&) {
        // A path too long to test is not used.
    }
}

}  // namespace jni
