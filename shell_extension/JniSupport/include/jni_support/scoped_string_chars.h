#pragma once
// The characters of a Java string, held for the scope and released on every
// path: UTF-16 code units (ScopedStringChars) or the virtual machine's
// modified UTF-8 bytes (ScopedUtfChars). A null Java string fetches nothing;
// so does a failed fetch, which leaves the virtual machine's exception pending.
#include <jni.h>

#include <cstddef>
#include <string_view>

namespace jni {

class ScopedStringChars {
  public:
    ScopedStringChars(JNIEnv* env, jstring string) noexcept
        : env_(env),
          string_(string),
          chars_(string ? env->GetStringChars(string, nullptr) : nullptr) {}
    ~ScopedStringChars() {
        if (chars_) env_->ReleaseStringChars(string_, chars_);
    }
    ScopedStringChars(const ScopedStringChars&) = delete;
    ScopedStringChars& operator=(const ScopedStringChars&) = delete;

    // nullptr when nothing was fetched.
    const jchar* get() const noexcept { return chars_; }

  private:
    JNIEnv* env_;
    jstring string_;
    const jchar* chars_;
};

class ScopedUtfChars {
  public:
    ScopedUtfChars(JNIEnv* env, jstring string) noexcept
        : env_(env),
          string_(string),
          chars_(string ? env->GetStringUTFChars(string, nullptr) : nullptr) {}
    ~ScopedUtfChars() {
        if (chars_) env_->ReleaseStringUTFChars(string_, chars_);
    }
    ScopedUtfChars(const ScopedUtfChars&) = delete;
    ScopedUtfChars& operator=(const ScopedUtfChars&) = delete;

    // NUL-terminated modified UTF-8 (which never holds a NUL byte of its own),
    // or nullptr when nothing was fetched.
    const char* c_str() const noexcept { return chars_; }
    explicit operator bool() const noexcept { return chars_ != nullptr; }

  private:
    JNIEnv* env_;
    jstring string_;
    const char* chars_;
};

}  // namespace jni
