#pragma once
// Paths from Java strings. A Java string that holds a NUL character or an
// unpaired surrogate names no file (platform::isPathText). Every native that
// takes a path reads it through one of these and gives its failure value for
// such a string.
#include <jni.h>

#include "jni_support/scoped_string_chars.h"
#include "platform/string.h"

namespace jni {

// As fromJavaString; a string that names no file throws the platform's
// exception, which the native's boundary guard turns into its failure value.
platform::MaybeString fromJavaPath(JNIEnv* env, jstring string);

// A path's modified UTF-8 bytes, for the natives that read that form. Nothing
// is held (false) for a null string, a failed fetch, or a string that names no
// file; modified UTF-8 writes a NUL as the bytes C0 80, so the test runs on
// the string's code units.
class ScopedUtfPath {
  public:
    ScopedUtfPath(JNIEnv* env, jstring string) noexcept;
    ScopedUtfPath(const ScopedUtfPath&) = delete;
    ScopedUtfPath& operator=(const ScopedUtfPath&) = delete;

    const char* c_str() const noexcept { return usable_ ? chars_.c_str() : nullptr; }
    explicit operator bool() const noexcept { return usable_; }

  private:
    ScopedUtfChars chars_;
    bool usable_;
};

}  // namespace jni
