/*
 * Finds process ids by command name. GetAllPIDsForProcessName sizes the kernel's process table,
 * copies it into a buffer of that size, and retries the copy when it fails, then scans the copy
 * for matching names. GetPIDForProcessName calls it with room for a single id, so any second match
 * counts as a failure.
 */
#include "GetPID.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "platform/process_table.h"

namespace {

// A table that keeps outgrowing its copy (a burst of process starts) is asked
// for again this often before the lookup gives up.
constexpr int kCopyAttempts = 16;

}  // namespace

extern "C" int GetAllPIDsForProcessName(const char* name, pid_t pids[], unsigned int capacity,
                                        unsigned int* matches, int* error) noexcept {
    // Bad arguments return before anything is written, so pids, matches and error are left
    // untouched.
    if (!name || !pids || !matches || capacity == 0) return kGetPIDInvalidArguments;
    // Slots past the last match read 0.
    std::fill(pids, pids + capacity, 0);
    *matches = 0;
    if (error) *error = 0;

    std::unique_ptr<platform::ProcessRecord[]> table;
    std::size_t copied = 0;
    int lastError = 0;
    // The size is asked for again on each attempt, because the table can grow between the size
    // call and the copy. The loop stops once a copy succeeds.
    for (int attempt = 0; attempt < kCopyAttempts && !table; ++attempt) {
        std::size_t size = 0;
        if (const int sizeError = platform::processTableSize(size); sizeError != 0) {
            if (error) *error = sizeError;
            return kGetPIDTableSizeFailed;
        }
        std::unique_ptr<platform::ProcessRecord[]> buffer(new (std::nothrow)
                                                              platform::ProcessRecord[size]);
        if (!buffer) {
            if (error) *error = ENOMEM;
            return kGetPIDNoMemory;
        }
        // copied can be smaller than size, and only the first copied records are read below.
        lastError = platform::copyProcessTable(std::span(buffer.get(), size), copied);
        if (lastError == 0) table = std::move(buffer);
    }
    if (!table) {
        if (error) *error = lastError;
        return kGetPIDTableSizeFailed;
    }

    for (std::size_t i = 0; i < copied; ++i) {
        const platform::ProcessRecord& record = table[i];
        // strncmp stops at kCommandNameLength, so a name longer than that matches any command that
        // shares its first kCommandNameLength bytes. Records with a pid of 0 or below are skipped.
        if (record.pid <= 0 ||
            std::strncmp(record.command, name, platform::kCommandNameLength) != 0) {
            continue;
        }
        // On overflow the ids found so far stay in pids, and matches counts them.
        if (*matches + 1 > capacity) return kGetPIDTooManyMatches;
        pids[(*matches)++] = record.pid;
    }
    return *matches > 0 ? kGetPIDMatched : kGetPIDNoMatch;
}

extern "C" pid_t GetPIDForProcessName(const char* name) noexcept {
    pid_t pid = 0;
    unsigned int matches = 0;
    // With capacity 1, two processes named "java" fail on the second: 1 + 1 > 1 returns
    // kGetPIDTooManyMatches, and the result is -1.
    if (GetAllPIDsForProcessName(name, &pid, 1, &matches, nullptr) == kGetPIDMatched &&
        matches == 1) {
        return pid;
    }
    return -1;
}
