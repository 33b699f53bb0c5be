#pragma once
// The kernel's process table: one record per process, copied on demand.
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// The platform keeps at most this many bytes of a program's name.
inline constexpr std::size_t kCommandNameLength = 16;

struct ProcessRecord {
    std::int32_t pid;
    // The first bytes of the executable's base name, zero-terminated.
    char command[kCommandNameLength + 1];
};

// How many records a copy of the table needs now, with room for processes
// started before the copy is made. 0 or the error number.
int processTableSize(std::size_t& records) noexcept;

// Copies the table, in table order, into `into`; `copied` gets the number of
// records written. 0, ENOMEM when the table no longer fits, or another error
// number.
int copyProcessTable(std::span<ProcessRecord> into, std::size_t& copied) noexcept;

}  // namespace platform
