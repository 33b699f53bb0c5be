#include "platform/boundary.h"

#include <string>

namespace platform::detail {

void logStopped(const char* where, const std::exception* error) noexcept {
    try {
        std::string text = std::string(where) + ": exception stopped at the boundary";
        if (const auto* platformError = dynamic_cast<const Exception*>(error)) {
            text += ": " + platformError->name();
        }
        if (error) text += std::string(": ") + error->what();
        log(text);
    } catch (...) {
        // Logging is best effort; the boundary must hold even without memory.
    }
}

}  // namespace platform::detail
