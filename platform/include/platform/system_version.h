#pragma once
// The operating system's version, its hexadecimal digits spelling the release:
// 0x1050 is 10.5.0.
#include <cstdint>
#include <optional>

namespace platform {

// Nothing when the system has no such version.
std::optional<std::int32_t> systemVersion();

}  // namespace platform
