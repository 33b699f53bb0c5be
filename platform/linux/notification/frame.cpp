/*
 * Writes and reads the tagged binary encoding of notifications and their values. Writer appends a
 * type tag and then the content of each value. encode() and listFrameHead() first leave
 * kHeaderSize zero bytes, write the body, and then fill in its length with writeHeader(). Reader
 * walks a string_view without copying and refuses anything truncated, too deep, duplicate-keyed or
 * over its budget. splitBody() validates with skip(), and decodeBody() then builds values with a
 * second Reader. Each PayloadReader method runs a fresh Reader over rest_ and moves rest_ forward
 * only when the read succeeds.
 */
#include "frame.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "platform/exception.h"
#include "platform/payload_reader.h"

namespace platform::notification_frame {

// One byte per seven bits: 127 takes 1 byte, 128 and 300 take 2, and the largest 64-bit value
// takes 10.
std::size_t varintSize(std::uint64_t value) {
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7) ++size;
    return size;
}

// A length varint plus two bytes per UTF-16 code unit.
std::size_t stringSize(const String& text) { return varintSize(text.size()) + text.size() * 2; }

// Lowest seven bits first, with the high bit set on every byte but the last: 300 is written as
// 0xAC 0x02.
void appendVarint(std::string& bytes, std::uint64_t value) {
    while (value >= 0x80) {
        bytes.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<char>(value));
}

std::size_t decodeBudget(std::size_t payloadBytes) {
    constexpr std::size_t kPerByte = 8;
    constexpr std::size_t kFloor = 64 << 10;
    constexpr std::size_t kCeiling = 256 << 20;
    // 64 KiB plus eight bytes per payload byte, capped at 256 MiB, so a 1000-byte payload allows
    // 73,536 bytes. The inner min keeps the product from overflowing for huge sizes.
    return std::min(kCeiling, kFloor + kPerByte * std::min(payloadBytes, kCeiling));
}

namespace {

constexpr std::uint8_t kFormat = 1;
// What each decoded piece costs beside its text: a value as an element, a
// dictionary entry's key and map node, a key noted while checking for
// duplicates.
constexpr std::size_t kValueCost = sizeof(Value);
constexpr std::size_t kEntryCost = sizeof(String) + 32;
constexpr std::size_t kNotedKeyCost = sizeof(std::string_view) + 32;
// Zero is not a tag, which PayloadReader::next() relies on to mark the end.
enum Tag : std::uint8_t { kString = 1, kArray = 2, kDictionary = 3 };

// The encoded size, computed first so that a large batch is written into one
// allocation instead of a buffer that grows and moves.
std::size_t valueSize(const Value& item) {
    // Every value starts with one tag byte. Anything that is neither a string nor an array is
    // treated as a dictionary here.
    if (const auto* text = item.string()) return 1 + stringSize(*text);
    std::size_t size = 1;
    if (const auto* items = item.array()) {
        size += varintSize(items->size());
        for (const auto& element : *items) size += valueSize(element);
        return size;
    }
    const auto& entries = *item.dictionary();
    size += varintSize(entries.size());
    for (const auto& [key, element] : entries) size += stringSize(key) + valueSize(element);
    return size;
}

class Writer {
  public:
    // Bytes are appended in place; the Writer keeps no state of its own.
    std::string& bytes;

    void varint(std::uint64_t value) { appendVarint(bytes, value); }

    void string(const String& text) {
        varint(text.size());
        // The wire is little-endian either way. A little-endian host copies its memory; any other
        // host writes each unit's low byte and then its high byte.
        if constexpr (std::endian::native == std::endian::little) {
            bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        } else {
            for (const char16_t unit : text) {
                bytes.push_back(static_cast<char>(unit & 0xFF));
                bytes.push_back(static_cast<char>(unit >> 8));
            }
        }
    }

    void value(const Value& item) {
        if (const auto* text = item.string()) {
            bytes.push_back(kString);
            string(*text);
        } else if (const auto* items = item.array()) {
            bytes.push_back(kArray);
            varint(items->size());
            for (const auto& element : *items) value(element);
        } else {
            const auto& entries = *item.dictionary();
            bytes.push_back(kDictionary);
            varint(entries.size());
            for (const auto& [key, element] : entries) {
                string(key);
                value(element);
            }
        }
    }

};

void writeHeader(std::string& bytes, std::uint64_t length) {
    // Writes the length little-endian into the first kHeaderSize bytes, which must already exist:
    // a length of 300 (0x12C) becomes 2C 01 00 00 00 00 00 00.
    for (std::size_t i = 0; i < kHeaderSize; ++i, length >>= 8) {
        bytes[i] = static_cast<char>(length & 0xFF);
    }
}

// Every read checks what is left first, and counts are checked against the
// bytes that remain before anything is reserved for them. What a reader builds
// or notes is charged to its budget; past it the bytes count as malformed.
class Reader {
  public:
    explicit Reader(std::string_view bytes)
        : rest_(bytes), budget_(decodeBudget(bytes.size())) {}

    bool atEnd() const { return rest_.empty(); }

    std::optional<std::uint8_t> byte() {
        if (rest_.empty()) return std::nullopt;
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }

    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const auto next = byte();
            if (!next) return std::nullopt;
            const std::uint64_t bits = *next & 0x7F;
            // At shift 63 only one more bit fits in 64, so a larger group is refused. A varint
            // longer than ten bytes is refused when the loop ends.
            if (shift == 63 && bits > 1) return std::nullopt;
            value |= bits << shift;
            if (!(*next & 0x80)) return value;
        }
        return std::nullopt;
    }

    std::string_view rest() const { return rest_; }

    std::optional<std::uint8_t> peek() const {
        if (rest_.empty()) return std::nullopt;
        return static_cast<std::uint8_t>(rest_.front());
    }

    // The string's encoded code units, not copied.
    std::optional<std::string_view> rawString() {
        const auto length = varint();
        // The check halves the remaining size instead of doubling the length, so a huge length
        // cannot overflow.
        if (!length || *length > rest_.size() / 2) return std::nullopt;
        const auto units = rest_.substr(0, *length * 2);
        rest_.remove_prefix(*length * 2);
        return units;
    }

    // Checks the next value as value() does, building nothing of it.
    bool skip(int depth) {
        if (depth > kMaxDepth) return false;
        const auto tag = byte();
        if (!tag) return false;
        switch (*tag) {
            case kString:
                return rawString().has_value();
            case kArray: {
                const auto count = varint();
                // Every value takes at least two bytes (a tag and a length or count), so a count
                // above half the rest cannot fit. A dictionary entry also has a key of at least
                // one byte, hence the division by three below.
                if (!count || *count > rest_.size() / 2) return false;
                for (std::uint64_t i = 0; i < *count; ++i) {
                    if (!skip(depth + 1)) return false;
                }
                return true;
            }
            case kDictionary: {
                const auto count = varint();
                if (!count || *count > rest_.size() / 3) return false;
                // Keys are compared as encoded bytes, which match exactly when the code units do.
                // Each noted key is charged to the budget because the set grows with the input.
                std::set<std::string_view> keys;
                for (std::uint64_t i = 0; i < *count; ++i) {
                    const auto key = rawString();
                    if (!key || !spend(kNotedKeyCost) || !keys.insert(*key).second ||
                        !skip(depth + 1)) {
                        return false;
                    }
                }
                return true;
            }
            default:
                return false;
        }
    }

    std::optional<String> string() {
        const auto length = varint();
        // The text is charged, two bytes per unit, before it is allocated.
        if (!length || *length > rest_.size() / 2 || !spend(*length * 2)) return std::nullopt;
        String text(*length, u'\0');
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(text.data(), rest_.data(), *length * 2);
        } else {
            for (std::size_t i = 0; i < text.size(); ++i) {
                text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(rest_[2 * i]) |
                                                static_cast<std::uint8_t>(rest_[2 * i + 1]) << 8);
            }
        }
        rest_.remove_prefix(*length * 2);
        return text;
    }

    std::optional<Value> value(int depth) {
        // The cost is charged before the tag is read, so even a value that fails uses budget, and
        // a flood of tiny values runs out of it.
        if (depth > kMaxDepth || !spend(kValueCost)) return std::nullopt;
        const auto tag = byte();
        if (!tag) return std::nullopt;
        switch (*tag) {
            case kString: {
                auto text = string();
                if (!text) return std::nullopt;
                return Value(std::move(*text));
            }
            case kArray: {
                // Each element takes at least two bytes (a tag and a count).
                const auto count = varint();
                if (!count || *count > rest_.size() / 2) return std::nullopt;
                Array items;
                items.reserve(*count);
                for (std::uint64_t i = 0; i < *count; ++i) {
                    auto element = value(depth + 1);
                    if (!element) return std::nullopt;
                    items.push_back(std::move(*element));
                }
                return Value(std::move(items));
            }
            case kDictionary: {
                const auto count = varint();
                if (!count || *count > rest_.size() / 3) return std::nullopt;
                Dictionary entries;
                for (std::uint64_t i = 0; i < *count; ++i) {
                    // The entry's cost is charged before its key is read; the key's text is
                    // charged separately inside string().
                    auto key = spend(kEntryCost) ? string() : std::nullopt;
                    if (!key) return std::nullopt;
                    auto element = value(depth + 1);
                    if (!element) return std::nullopt;
                    // A repeated key makes the whole payload malformed instead of keeping either
                    // value.
                    if (!entries.try_emplace(std::move(*key), std::move(*element)).second) {
                        return std::nullopt;
                    }
                }
                return Value(std::move(entries));
            }
            default:
                return std::nullopt;
        }
    }

  private:
    bool spend(std::size_t bytes) {
        // On failure the budget is left as it was, and the caller treats the whole decode as
        // failed.
        if (bytes > budget_) return false;
        budget_ -= bytes;
        return true;
    }

    std::string_view rest_;
    std::size_t budget_;
};

}  // namespace

std::string encode(const String& name, const std::optional<Value>& userInfo) {
    // The header bytes are placeholders until writeHeader() fills in the body length at the end.
    // The reserve adds 2 for the format byte and the user-information flag, so the frame fits in
    // one allocation.
    std::string bytes(kHeaderSize, '\0');
    bytes.reserve(kHeaderSize + 2 + stringSize(name) + (userInfo ? valueSize(*userInfo) : 0));
    Writer writer{bytes};
    bytes.push_back(static_cast<char>(kFormat));
    writer.string(name);
    bytes.push_back(userInfo ? 1 : 0);
    if (userInfo) writer.value(*userInfo);
    writeHeader(bytes, bytes.size() - kHeaderSize);
    return bytes;
}

std::string listFrameHead(const String& name, const String& key, std::uint64_t count,
                          std::uint64_t elementBytes) {
    // The announced length counts elementBytes that are not written yet. The caller must append
    // exactly that many bytes, as `count` dictionaries from appendDictionary(), for the length to
    // match the body.
    std::string bytes(kHeaderSize, '\0');
    Writer writer{bytes};
    bytes.push_back(static_cast<char>(kFormat));
    writer.string(name);
    bytes.push_back(1);
    // The user information is a one-entry dictionary whose value is an array; the caller writes
    // the array's elements.
    bytes.push_back(static_cast<char>(kDictionary));
    writer.varint(1);
    writer.string(key);
    bytes.push_back(static_cast<char>(kArray));
    writer.varint(count);
    writeHeader(bytes, bytes.size() - kHeaderSize + elementBytes);
    return bytes;
}

// Writes the same bytes that Writer::value() writes for a dictionary, so each call adds one array
// element to a listFrameHead() frame.
void appendDictionary(std::string& bytes, const Dictionary& entries) {
    Writer writer{bytes};
    bytes.push_back(static_cast<char>(kDictionary));
    writer.varint(entries.size());
    for (const auto& [key, element] : entries) {
        writer.string(key);
        writer.value(element);
    }
}

std::uint64_t bodyLength(std::string_view header) {
    std::uint64_t length = 0;
    // Reads from the last header byte down to the first, the inverse of writeHeader(). The view
    // must hold at least kHeaderSize bytes.
    for (std::size_t i = kHeaderSize; i-- > 0;) {
        length = length << 8 | static_cast<std::uint8_t>(header[i]);
    }
    return length;
}

std::optional<EncodedNotification> splitBody(std::string_view body) {
    Reader reader(body);
    // A missing byte compares unequal to kFormat, so an empty body is refused here.
    if (reader.byte() != kFormat) return std::nullopt;
    auto name = reader.string();
    if (!name) return std::nullopt;
    EncodedNotification notification{std::move(*name), std::nullopt};
    const auto hasUserInfo = reader.byte();
    // The flag must be exactly 0 or 1.
    if (!hasUserInfo || *hasUserInfo > 1) return std::nullopt;
    if (*hasUserInfo) {
        const auto start = reader.rest();
        if (!reader.skip(0)) return std::nullopt;
        // This is a view into body, so the body must outlive the result.
        notification.userInfo = start.substr(0, start.size() - reader.rest().size());
    }
    // Any bytes after the last part make the body malformed.
    if (!reader.atEnd()) return std::nullopt;
    return notification;
}

std::optional<Notification> decodeBody(std::string_view body) {
    auto parts = splitBody(body);
    if (!parts) return std::nullopt;
    Notification notification{std::move(parts->name), std::nullopt};
    if (parts->userInfo) {
        // This Reader's budget comes from the payload's size alone, not from the whole body's.
        Reader reader(*parts->userInfo);
        notification.userInfo = reader.value(0);
        if (!notification.userInfo) return std::nullopt;
    }
    return notification;
}

}  // namespace platform::notification_frame

namespace platform {
namespace {

[[noreturn]] void malformedPayload(const char* what) { throw Exception("PayloadReader", what); }

}  // namespace

PayloadReader::Kind PayloadReader::next() const {
    // An empty rest peeks as 0, as does an unknown tag, and both report End.
    switch (notification_frame::Reader(rest_).peek().value_or(0)) {
        case notification_frame::kString:
            return Kind::String;
        case notification_frame::kArray:
            return Kind::Array;
        case notification_frame::kDictionary:
            return Kind::Dictionary;
        default:
            return Kind::End;
    }
}

String PayloadReader::readString() {
    notification_frame::Reader reader(rest_);
    // The Reader works on a copy of the position. rest_ moves only after success, so a throw
    // leaves it where it was.
    if (reader.byte() != notification_frame::kString) malformedPayload("not a string");
    auto text = reader.string();
    if (!text) malformedPayload("malformed string");
    rest_ = reader.rest();
    return std::move(*text);
}

std::uint64_t PayloadReader::readArray() {
    notification_frame::Reader reader(rest_);
    if (reader.byte() != notification_frame::kArray) malformedPayload("not an array");
    const auto count = reader.varint();
    if (!count) malformedPayload("malformed array");
    // Only the tag and count are consumed; the caller reads the elements that follow.
    rest_ = reader.rest();
    return *count;
}

std::uint64_t PayloadReader::readDictionary() {
    notification_frame::Reader reader(rest_);
    if (reader.byte() != notification_frame::kDictionary) malformedPayload("not a dictionary");
    const auto count = reader.varint();
    if (!count) malformedPayload("malformed dictionary");
    rest_ = reader.rest();
    return *count;
}

String PayloadReader::readKey() {
    notification_frame::Reader reader(rest_);
    // Keys carry no tag byte, so this reads a bare string.
    auto key = reader.string();
    if (!key) malformedPayload("malformed key");
    rest_ = reader.rest();
    return std::move(*key);
}

Value PayloadReader::readValue() {
    notification_frame::Reader reader(rest_);
    auto value = reader.value(0);
    if (!value) malformedPayload("malformed value");
    rest_ = reader.rest();
    return std::move(*value);
}

void PayloadReader::skipValue() {
    notification_frame::Reader reader(rest_);
    // Checks the value as skip() does, building nothing, and moves past it.
    if (!reader.skip(0)) malformedPayload("malformed value");
    rest_ = reader.rest();
}

std::string encodePayload(const Value& value) {
    std::string bytes;
    // Reserves the exact size and writes only the tagged value, with no header or format byte.
    bytes.reserve(notification_frame::valueSize(value));
    notification_frame::Writer{bytes}.value(value);
    return bytes;
}

}  // namespace platform
