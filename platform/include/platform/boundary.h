#pragma once
// The boundary guard of every entry point: no C++ exception leaves it. What
// the body holds is released by its own destructors during unwinding; the
// entry point then returns its failure value.
#include <exception>
#include <utility>

#include "platform/exception.h"
#include "platform/log.h"

namespace platform {

namespace detail {
void logStopped(const char* where, const std::exception* error) noexcept;
}

template <typename Result, typename Body>
Result guarded(const char* where, Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        detail::logStopped(where, &error);
    } catch (...) {
        detail::logStopped(where, nullptr);
    }
    return failure;
}

template <typename Body>
void guarded(const char* where, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        detail::logStopped(where, &error);
    } catch (...) {
        detail::logStopped(where, nullptr);
    }
}

}  // namespace platform
