#pragma once
// One thumbnailer run: a separate process in a process group of its own, with
// a wall-clock limit and an address-space limit, so that a decoder that loops,
// hangs on its input or eats memory costs the caller a bounded wait and
// nothing else.
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

namespace platform::thumbnailers {

struct Limits {
    std::chrono::milliseconds time;
    rlim_t addressSpace;  // bytes
};

// What a thumbnail may cost: a picture of some hundred megapixels still fits.
inline constexpr Limits kDefaultLimits{std::chrono::seconds(10), rlim_t{1} << 30};

enum class Outcome { succeeded, failed, timedOut };

// Runs `program` (an absolute path) with `arguments` (its name first), its
// standard streams on /dev/null and the caller's environment less what a
// process preloads. On time-out the whole group is killed; so is whatever the
// program left running when it ended.
Outcome runThumbnailer(const std::string& program, const std::vector<std::string>& arguments,
                       const Limits& limits);

}  // namespace platform::thumbnailers
