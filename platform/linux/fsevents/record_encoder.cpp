/*
 * Serializes records into a byte string: a 32-bit type word and pid, then arguments each tagged
 * with a 16-bit kind and 16-bit length, closed by a done tag. Integers are written low byte first,
 * one byte at a time, so the layout does not depend on host byte order.
 */
#include "fsevents/record_encoder.h"

#include <algorithm>

namespace platform::fsevents::backend {
namespace {

// Little-endian: 0x1234 is written as 0x34, then 0x12.
void putU16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void putU32(std::string& out, std::uint32_t value) {
    // Each cast keeps the low 8 bits of the shifted value, giving four bytes lowest first.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

void putString(std::string& out, const std::string& text) {
    // The length includes the NUL; a path is at most PATH_MAX, far below the
    // 16-bit limit, but an oversized one is cut rather than mis-framed.
    const std::size_t length = std::min<std::size_t>(text.size(), 0xFFFE);
    putU16(out, kArgString);
    putU16(out, static_cast<std::uint16_t>(length + 1));
    out.append(text, 0, length);
    out.push_back('\0');
}

void putMode(std::string& out, std::uint32_t mode) {
    putU16(out, kArgMode);
    // The length field is the mode's byte count.
    putU16(out, 4);
    putU32(out, mode);
}

}  // namespace

void appendRecord(std::string& out, const Record& record, bool extendedInfo) {
    std::uint32_t typeWord = static_cast<std::uint32_t>(record.type);
    if (extendedInfo && record.combined) typeWord |= kCombinedEvents;
    putU32(out, typeWord);
    putU32(out, static_cast<std::uint32_t>(record.pid));
    putString(out, record.path);
    putMode(out, record.mode);
    // Only renames and exchanges carry the second path and mode.
    if (record.hasSecond) {
        putString(out, record.secondPath);
        putMode(out, record.secondMode);
    }
    putU16(out, kArgDone);
}

void appendDroppedRecord(std::string& out) {
    putU32(out, kEventsDropped);
    // A dropped-events record has pid 0 and no arguments.
    putU32(out, 0);
    putU16(out, kArgDone);
}

}  // namespace platform::fsevents::backend
