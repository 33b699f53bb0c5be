#pragma once
// Processes found by their command name in the kernel's process table. Both
// functions leave the library under these names, for any code that loads it.
#include <sys/types.h>

#define GETPID_EXPORT __attribute__((visibility("default")))

extern "C" {

// Result codes of GetAllPIDsForProcessName.
enum {
    kGetPIDMatched = 0,
    kGetPIDNoMatch = -1,
    kGetPIDInvalidArguments = -2,
    kGetPIDTableSizeFailed = -3,
    kGetPIDNoMemory = -4,
    kGetPIDTooManyMatches = -5,
};

// Stores in `pids` the ids of the processes whose command name equals `name`
// over at most its first 16 bytes, in table order, and their number in
// `matches`; `error` (may be null) gets a system error number. Unless the
// arguments are invalid, the whole array, the count and the error are reset
// first.
GETPID_EXPORT int GetAllPIDsForProcessName(const char* name, pid_t pids[], unsigned int capacity,
                                           unsigned int* matches, int* error) noexcept;

// The id of the one process with that command name; -1 when there is none,
// when there are several, or when the lookup fails.
GETPID_EXPORT pid_t GetPIDForProcessName(const char* name) noexcept;
}
