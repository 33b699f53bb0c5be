#pragma once
// The bytes of one notification between processes: a frame is an 8-byte
// little-endian body length, then the body. The body holds a format byte, the
// name, and the user information when there is one. Strings travel as UTF-16
// code units, exactly as they are; counts and lengths as LEB128 varints, so no
// size is capped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/notification_center.h"

namespace platform::notification_frame {

inline constexpr std::size_t kHeaderSize = 8;

// Nesting deeper than this is refused as malformed, so that a peer cannot
// exhaust the reader's stack.
inline constexpr int kMaxDepth = 512;

// The largest body a receiver takes: a bound on what any peer can make it hold.
inline constexpr std::uint64_t kMaxBodyBytes = DistributedNotificationCenter::kMaxNotificationBytes;

// What decoding payload bytes may build, at most, in memory: enough for any
// payload of real use, while a payload of many empty values, which would
// cost tens of times its size, is refused as malformed.
std::size_t decodeBudget(std::size_t payloadBytes);

// The whole frame, header included.
std::string encode(const String& name, const std::optional<Value>& userInfo);

// The frame of a notification whose user information is {key: an array of
// `count` elements}, up to the first element; the elements, which take
// `elementBytes`, follow it as appendDictionary writes them.
std::string listFrameHead(const String& name, const String& key, std::uint64_t count,
                          std::uint64_t elementBytes);
void appendDictionary(std::string& bytes, const Dictionary& entries);

// Sizes in the encoding, for payloads written piece by piece.
std::size_t varintSize(std::uint64_t value);
std::size_t stringSize(const String& text);
void appendVarint(std::string& bytes, std::uint64_t value);

// The body length announced by a header of kHeaderSize bytes.
std::uint64_t bodyLength(std::string_view header);

// A notification whose user information is left encoded, to be read with a
// PayloadReader.
struct EncodedNotification {
    String name;
    std::optional<std::string_view> userInfo;  // a part of the body
};

// The same checks as decodeBody, building nothing of the user information.
std::optional<EncodedNotification> splitBody(std::string_view body);

// Nothing when the body is malformed (truncated, trailing bytes, unknown tag,
// duplicate dictionary key, nesting too deep, over its decode budget).
std::optional<Notification> decodeBody(std::string_view body);

}  // namespace platform::notification_frame
