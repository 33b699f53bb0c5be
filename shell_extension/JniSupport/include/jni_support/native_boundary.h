#pragma once
// What every native has in common at its boundary: the failure value of each
// kind of native, and a guard that stops every C++ exception before it can
// reach the virtual machine (optionally with the body inside its own pool).
#include <jni.h>

#include <cstddef>
#include <type_traits>

#include "platform/boundary.h"
#include "platform/pool.h"

namespace jni {

// Failure values by the native's result type.
inline constexpr jboolean kFailedBoolean = JNI_FALSE;
inline constexpr std::nullptr_t kFailedObject = nullptr;  // String, String[], int[]
inline constexpr jint kFailedProcessId = -1;              // process lookup by name
inline constexpr jlong kFailedCreationTime = 0;
inline constexpr jint kDirSentryResult = 1;  // the folder watcher's natives, on every path

// Runs a native's body; an exception that escapes it gives `failure`. The
// result type is the body's.
template <typename Body, typename Result = std::invoke_result_t<Body&>>
Result guard(const char* native, std::type_identity_t<Result> failure, Body&& body) noexcept {
    return platform::guarded(native, failure, [&]() -> Result { return body(); });
}

// For natives without a result.
template <typename Body>
void guard(const char* native, Body&& body) noexcept {
    platform::guarded(native, [&] { body(); });
}

// As guard, with the body inside a pool of its own. The pool ends before the
// guard returns, whether the body returns or throws.
template <typename Body, typename Result = std::invoke_result_t<Body&>>
Result guardInPool(const char* native, std::type_identity_t<Result> failure, Body&& body) noexcept {
    return platform::guarded(native, failure, [&]() -> Result {
        platform::Pool pool;
        return body();
    });
}

template <typename Body>
void guardInPool(const char* native, Body&& body) noexcept {
    platform::guarded(native, [&] {
        platform::Pool pool;
        body();
    });
}

}  // namespace jni
