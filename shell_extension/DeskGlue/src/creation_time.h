#pragma once
// A creation date as the server's creation time: whole seconds (the floor)
// that must fit a signed 32-bit count, times 1000.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace deskglue {

inline std::int64_t creationTimeMillis(std::optional<double> secondsSince1970) {
    const double seconds = std::floor(secondsSince1970.value_or(0.0));
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // Dates past 2038-01-19 03:14:07 UTC or before 1901-12-13 20:45:52 UTC
    // (and a NaN) do not fit and come out as the smallest count.
    const std::int32_t whole =
        seconds >= kMin && seconds <= kMax ? static_cast<std::int32_t>(seconds) : kMin;
    return static_cast<std::int64_t>(whole) * 1000;
}

}  // namespace deskglue
