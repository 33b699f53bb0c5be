/*
 * Stores a list of string-only dictionaries as one byte string in which each key and value is
 * written as the number of code units it shares with the string in the same position of the
 * previous element, the number of new units, and the new units' raw bytes. append() keeps the last
 * string per position in previous_, and Reader::next() rebuilds the same state, so elements can
 * only be read in the order they were appended, starting from the first.
 */
#include "platform/dictionary_list.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "frame.h"

namespace platform {
namespace {

namespace frame = notification_frame;

// Length of the common prefix in code units: "alpha" and "alps" give 3. mismatch() runs only over
// the shorter string's length.
std::size_t sharedLength(const String& a, const String& b) {
    const auto limit = std::min(a.size(), b.size());
    return static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(limit), b.begin()).first -
        a.begin());
}

// Only reads what append() wrote, so it trusts the bytes.
std::uint64_t readVarint(const std::string& bytes, std::size_t& offset) {
    // Seven bits per byte, lowest group first, with a set high bit meaning more bytes follow: 0xAC
    // 0x02 decodes to 300.
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto next = static_cast<std::uint8_t>(bytes[offset++]);
        value |= static_cast<std::uint64_t>(next & 0x7F) << shift;
        if (!(next & 0x80)) return value;
    }
}

}  // namespace

void DictionaryList::appendString(std::size_t slot, const String& text) {
    if (previous_.size() <= slot) previous_.resize(slot + 1);
    String& before = previous_[slot];
    // With "alpha" in the slot and text "alps", this writes 3, then 1, then the two bytes of 's',
    // and the slot becomes "alps".
    const std::size_t shared = sharedLength(before, text);
    frame::appendVarint(bytes_, shared);
    frame::appendVarint(bytes_, text.size() - shared);
    bytes_.append(reinterpret_cast<const char*>(text.data() + shared),
                  (text.size() - shared) * sizeof(char16_t));
    before.replace(shared, String::npos, text, shared);
}

void DictionaryList::append(const Dictionary& element) {
    // This is the element's size in the frame encoding: a tag byte and the entry count, then for
    // each entry a key and a string value with its own tag byte. Every value is checked before
    // anything is written, so a throw leaves the list unchanged.
    std::uint64_t encoded = 1 + frame::varintSize(element.size());
    for (const auto& [key, value] : element) {
        const String* text = value.string();
        if (!text) throw std::invalid_argument("DictionaryList holds strings only");
        encoded += frame::stringSize(key) + 1 + frame::stringSize(*text);
    }
    frame::appendVarint(bytes_, element.size());
    // The key and value of the i-th entry use slots 2i and 2i+1, which Reader::next() mirrors.
    std::size_t slot = 0;
    for (const auto& [key, value] : element) {
        appendString(slot++, key);
        appendString(slot++, *value.string());
    }
    encodedBytes_ += encoded;
    ++count_;
}

std::optional<Dictionary> DictionaryList::Reader::next() {
    const std::string& bytes = list_.bytes_;
    if (offset_ >= bytes.size()) return std::nullopt;
    const auto entries = readVarint(bytes, offset_);
    if (previous_.size() < entries * 2) previous_.resize(entries * 2);
    const auto readString = [&](String& text) {
        const auto shared = readVarint(bytes, offset_);
        const auto added = readVarint(bytes, offset_);
        // Keeps the first `shared` units of the string last read in this slot and overwrites the
        // rest.
        text.resize(shared + added);
        std::memcpy(text.data() + shared, bytes.data() + offset_, added * sizeof(char16_t));
        offset_ += added * sizeof(char16_t);
        return text;
    };
    Dictionary element;
    for (std::uint64_t i = 0; i < entries; ++i) {
        String key = readString(previous_[2 * i]);
        element.emplace_hint(element.end(), std::move(key), Value(readString(previous_[2 * i + 1])));
    }
    return element;
}

}  // namespace platform
