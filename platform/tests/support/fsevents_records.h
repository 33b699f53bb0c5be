#pragma once
// Reading the event device's records back, for tests and benchmarks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fsevents::testing {

struct DecodedRecord {
    std::uint32_t typeWord = 0;
    std::int32_t pid = 0;
    std::vector<std::string> paths;
    std::vector<std::uint32_t> modes;

    bool dropped() const;
    int type() const;
    // The file-type nibble of the first mode: 8 regular, 4 directory, 10 link.
    int modeNibble() const;
};

// The records of one packet; nothing when a record is cut short or malformed.
std::optional<std::vector<DecodedRecord>> decodeRecords(std::string_view bytes);

// One packet from the cloned descriptor, waiting at most timeoutMs; nothing on
// time-out, end of stream or error.
std::optional<std::string> readPacket(int fd, int timeoutMs);

}  // namespace platform::fsevents::testing
