#pragma once
// Turns the bytes of one read of the event device into event dictionaries and
// the diagnostic text that goes with them. Pure: no I/O, no state between reads.
//
// An event dictionary maps "type" (always), "path", "second_path" and
// "vnode_type" (only when the record carries them) to strings.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/property_list.h"

namespace fsmonitor {

struct ParsedRead {
    // One dictionary per record, in the order of the data.
    std::vector<platform::Dictionary> events;
    // What the reader writes to standard output for these records, in order.
    std::string diagnostics;
    // Set when a record has an event type the reader does not know: the
    // monitor must stop with status 1. Records after it are not parsed.
    std::optional<std::uint32_t> unknownType;
};

// Uses no byte at or beyond data.size(). An argument cut off by the end of the
// data ends its record, which keeps what it has; a record header (type word and
// process id) cut off by the end of the data gives no record. Path bytes that
// are not valid UTF-8 become unpaired surrogates (platform::fromUtf8Escaped),
// so that two names never become one.
ParsedRead parseEventRecords(std::span<const std::uint8_t> data);

}  // namespace fsmonitor
