#pragma once
// A JNI local reference that is deleted when it goes out of scope, so that a
// native that makes references in a loop or leaves early frees each of them.
#include <jni.h>

namespace jni {

template <typename Ref>
class ScopedLocalRef {
  public:
    ScopedLocalRef(JNIEnv* env, Ref ref) noexcept : env_(env), ref_(ref) {}
    ~ScopedLocalRef() { reset(); }
    ScopedLocalRef(const ScopedLocalRef&) = delete;
    ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;

    Ref get() const noexcept { return ref_; }
    explicit operator bool() const noexcept { return ref_ != nullptr; }

    // Hands the reference over (as a native's result, say) without deleting it.
    Ref release() noexcept {
        Ref ref = ref_;
        ref_ = nullptr;
        return ref;
    }

    void reset(Ref ref = nullptr) noexcept {
        if (ref_) env_->DeleteLocalRef(ref_);
        ref_ = ref;
    }

  private:
    JNIEnv* env_;
    Ref ref_;
};

}  // namespace jni
