/*
 * Decodes packets read from the event device back into records for tests. readPacket waits for one
 * packet on a descriptor and reads it, and decodeRecords splits its bytes into records, each a
 * type word and pid followed by typed arguments up to a done marker. A dropped-events record has
 * just one argument type after its header. A record cut short, or a string argument without its
 * trailing NUL, makes the whole packet fail.
 */
#include "fsevents_records.h"

#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "platform/fsevents.h"

namespace platform::fsevents::testing {
namespace {

// memcpy allows unaligned input and reads the value in host byte order; on failure bytes is left
// as it was.
template <typename Number>
bool take(std::string_view& bytes, Number& value) {
    if (bytes.size() < sizeof value) return false;
    std::memcpy(&value, bytes.data(), sizeof value);
    bytes.remove_prefix(sizeof value);
    return true;
}

}  // namespace

bool DecodedRecord::dropped() const { return typeWord == kEventsDropped; }
// The mask strips the bits of the type word outside the event type.
int DecodedRecord::type() const { return static_cast<int>(typeWord & kEventTypeMask); }
int DecodedRecord::modeNibble() const {
    // Bits 12 to 15 of the mode are the file-type field: mode 0100644, 0x81A4, gives 8.
    return modes.empty() ? -1 : static_cast<int>((modes.front() >> 12) & 0xF);
}

std::optional<std::vector<DecodedRecord>> decodeRecords(std::string_view bytes) {
    std::vector<DecodedRecord> records;
    while (!bytes.empty()) {
        DecodedRecord record;
        std::uint16_t argType = 0;
        if (!take(bytes, record.typeWord) || !take(bytes, record.pid)) return std::nullopt;
        if (record.dropped()) {
            // The one word after a dropped record's header is consumed, not checked against the
            // done marker.
            if (!take(bytes, argType)) return std::nullopt;
            records.push_back(record);
            continue;
        }
        for (;;) {
            if (!take(bytes, argType)) return std::nullopt;
            if (argType == kArgDone) break;
            std::uint16_t length = 0;
            // The declared length must fit in what is left, or the packet is rejected.
            if (!take(bytes, length) || bytes.size() < length) return std::nullopt;
            const std::string_view data = bytes.substr(0, length);
            bytes.remove_prefix(length);
            if (argType == kArgString) {
                if (data.empty() || data.back() != '\0') return std::nullopt;
                // The trailing NUL is removed before the path is stored.
                record.paths.emplace_back(data.substr(0, data.size() - 1));
            } else if (argType == kArgMode) {
                std::uint32_t mode = 0;
                std::string_view modeBytes = data;
                // A mode argument must hold at least 4 bytes; extra bytes are ignored, as are
                // arguments of any other type.
                if (!take(modeBytes, mode)) return std::nullopt;
                record.modes.push_back(mode);
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::optional<std::string> readPacket(int fd, int timeoutMs) {
    pollfd poller{fd, POLLIN, 0};
    // Fails on time-out (0), error (-1), or readiness without POLLIN, such as hang-up alone.
    if (::poll(&poller, 1, timeoutMs) <= 0 || !(poller.revents & POLLIN)) return std::nullopt;
    std::string buffer(kMaxReadBytes, '\0');
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    // A read of 0 is end of stream and gives nothing, like an error.
    if (count <= 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(count));
    return buffer;
}

}  // namespace platform::fsevents::testing
