/*
 * Parses a buffer of packed kernel event records into one dictionary per event plus diagnostic
 * text. parseEventRecords walks the records: a dropped-events record becomes an FSE_SCAN event and
 * a report, an ordinary record's header gives its type and flags, and parseArguments fills path,
 * second_path and vnode_type from its typed arguments. A type beyond the known names stops the
 * walk and sets unknownType. The key strings and name values come from one shared Keys object
 * built on first use.
 */
#include "EventRecordParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "EventNames.h"
#include "platform/fsevents.h"
#include "platform/string.h"

namespace fsmonitor {
namespace {

namespace fse = platform::fsevents;

// Records are packed without alignment; memcpy is the defined way to read them.
template <typename Word>
Word readLittleEndian(std::span<const std::uint8_t> data, std::size_t offset) {
    // The words are copied as raw bytes with no swapping, so the build is refused on a big-endian
    // host.
    static_assert(std::endian::native == std::endian::little, "records are in host byte order");
    Word word;
    std::memcpy(&word, data.data() + offset, sizeof word);
    return word;
}

// printf-style formatting onto the diagnostic text; the formats are the system's own.
template <typename... Args>
void appendFormatted(std::string& out, const char* format, Args... args) {
    // The first call only measures; a length of zero or an error appends nothing. The +1 leaves
    // room for the NUL that snprintf writes, which the last resize trims off.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(length) + 1);
    std::snprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, args...);
    out.resize(start + static_cast<std::size_t>(length));
}

void appendDroppedEventsReport(std::string& out, std::int32_t pid) {
    out += "# Event\n";
    appendFormatted(out, "  %-14s = %s\n", "type", "EVENTS DROPPED");
    appendFormatted(out, "  %-14s = %d\n", "pid", static_cast<int>(pid));
}

// ASCII bytes map one to one onto UTF-16 code units; any byte of 0x80 or above sends the whole
// text through fromUtf8Escaped.
platform::Value stringValue(std::string_view text) {
    // Paths are nearly always ASCII, which needs no decoding.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return platform::Value(ascii ? platform::String(text.begin(), text.end())
                                 : platform::fromUtf8Escaped(text));
}

// The dictionary's keys and the names it holds, made once: the reader builds
// one dictionary per event.
struct Keys {
    platform::String type = platform::ascii("type");
    platform::String path = platform::ascii("path");
    platform::String secondPath = platform::ascii("second_path");
    platform::String vnodeType = platform::ascii("vnode_type");
    // typeNames is indexed by the kernel's type code, and vnodeTypeNames by the index that
    // vnodeTypeIndex returns.
    std::array<platform::Value, kfseNames.size()> typeNames = values(kfseNames);
    std::array<platform::Value, vtypeNames.size()> vnodeTypeNames = values(vtypeNames);
    platform::Value scan = stringValue(kScanEventName);

    template <std::size_t Count>
    static std::array<platform::Value, Count> values(
        const std::array<std::string_view, Count>& names) {
        std::array<platform::Value, Count> made;
        for (std::size_t i = 0; i < Count; ++i) made[i] = stringValue(names[i]);
        return made;
    }
};

// Built on the first call and reused by every later parse.
const Keys& keys() {
    static const Keys instance;
    return instance;
}

// The path text of a string argument: up to its first NUL, or all of it.
std::string_view argumentText(std::span<const std::uint8_t> argument) {
    const char* chars = reinterpret_cast<const char*>(argument.data());
    // A string argument with no NUL is taken whole, its length being the argument's own length.
    const void* nul = std::memchr(chars, '\0', argument.size());
    return {chars, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - chars)
                       : argument.size()};
}

// Reads the arguments of one ordinary record from offset, up to its end marker
// or to the end of the data; returns the offset after the record.
std::size_t parseArguments(std::span<const std::uint8_t> data, std::size_t offset,
                           platform::Dictionary& event) {
    // Each argument is a 2-byte type, a 2-byte length and that many bytes. A truncated argument
    // returns end, so the caller's walk stops: with 10 bytes left and a length of 20, 6 < 20 gives
    // end.
    const std::size_t end = data.size();
    while (offset < end) {
        if (end - offset < 2) return end;
        const auto argumentType = readLittleEndian<std::uint16_t>(data, offset);
        if (argumentType == fse::kArgDone) return offset + 2;
        if (end - offset < 4) return end;
        const std::size_t length = readLittleEndian<std::uint16_t>(data, offset + 2);
        // The subtraction runs only after 4 bytes are known to remain, so it cannot wrap.
        if (end - offset - 4 < length) return end;
        const auto argument = data.subspan(offset + 4, length);
        offset += 4 + length;

        if (argumentType == fse::kArgMode) {
            // A mode shorter than its word carries no file type.
            if (argument.size() >= sizeof(std::uint32_t)) {
                const auto mode = readLittleEndian<std::uint32_t>(argument, 0);
                // A later mode argument overwrites the vnode type set by an earlier one.
                event[keys().vnodeType] = keys().vnodeTypeNames[vnodeTypeIndex(mode)];
            }
        } else if (argumentType == fse::kArgString) {
            // The first string argument becomes path; the second and any later ones go to
            // second_path, each overwriting the one before.
            const auto& slot = event.contains(keys().path) ? keys().secondPath : keys().path;
            event[slot] = stringValue(argumentText(argument));
        }
    }
    return end;
}

}  // namespace

ParsedRead parseEventRecords(std::span<const std::uint8_t> data) {
    ParsedRead result;
    std::size_t offset = 0;
    while (offset < data.size()) {
        // Fewer bytes than a header left ends the walk, and those bytes are ignored.
        if (data.size() - offset < fse::kRecordHeaderSize) break;
        const auto typeWord = readLittleEndian<std::uint32_t>(data, offset);

        // The whole word is compared before masking; this record has a pid and no arguments, and
        // is skipped by its fixed size.
        if (typeWord == fse::kEventsDropped) {
            appendDroppedEventsReport(result.diagnostics,
                                      readLittleEndian<std::int32_t>(data, offset + 4));
            result.events.push_back({{keys().type, keys().scan}});
            offset += fse::kDroppedRecordSize;
            continue;
        }

        const std::uint32_t type = typeWord & fse::kEventTypeMask;
        // An unknown type ends the whole read, so records after it are lost while the events
        // parsed so far are kept.
        if (type >= kfseNames.size()) {
            appendFormatted(result.diagnostics, "This may be a program bug (type = %d).\n",
                            static_cast<int>(type));
            result.unknownType = type;
            break;
        }
        offset += fse::kRecordHeaderSize;

        const bool combined = typeWord & fse::kCombinedEvents;
        const bool containsDropped = typeWord & fse::kContainsDroppedEvents;
        if (combined) result.diagnostics += ", combined events";
        if (containsDropped) result.diagnostics += ", contains dropped events";

        platform::Dictionary event;
        // Either flag turns the event into FSE_SCAN, yet its arguments are still parsed, so the
        // scan event keeps its path.
        event.emplace(keys().type, combined || containsDropped ? keys().scan : keys().typeNames[type]);
        offset = parseArguments(data, offset, event);
        result.events.push_back(std::move(event));
    }
    return result;
}

}  // namespace fsmonitor
