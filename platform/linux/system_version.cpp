#include "platform/system_version.h"

namespace platform {

// Linux releases are not numbered in this scheme.
std::optional<std::int32_t> systemVersion() { return std::nullopt; }

}  // namespace platform
