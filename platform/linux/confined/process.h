#pragma once
// One run of a helper program that reads what others made (a thumbnailer):
// a separate process, confined by bubblewrap where it can run, with a
// wall-clock limit and an address-space limit, so that a program that loops,
// hangs on its input, eats memory or tries to stay behind costs the caller a
// bounded wait and nothing else. Where bubblewrap cannot run (said once in
// the log), the program runs in a process group of its own under the limits
// alone.
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "confined/bubblewrap.h"

namespace platform::confined {

inline constexpr const char* kBubblewrap = "/usr/bin/bwrap";

struct Limits {
    std::chrono::milliseconds time;
    rlim_t addressSpace;  // bytes
    // The bubblewrap program; null for the limits alone.
    const char* bubblewrap = kBubblewrap;
};

enum class Outcome { succeeded, failed, timedOut };

// Runs `program` (an absolute path) with `arguments` (its name first), its
// standard streams on /dev/null and the caller's environment less what a
// process preloads, seeing of the user's files only what `confinement`
// names. On time-out everything it started is killed; so is whatever it
// left running when it ended.
Outcome runConfined(const std::string& program, const std::vector<std::string>& arguments,
                    const Confinement& confinement, const Limits& limits);

}  // namespace platform::confined
