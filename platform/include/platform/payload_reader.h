#pragma once
// A notification's user information read in place, one value at a time, for
// payloads too large to build as one tree: a batch of events is handled event
// by event while its bytes are held once.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/property_list.h"

namespace platform {

class PayloadReader {
  public:
    enum class Kind { String, Array, Dictionary, End };

    // The bytes must outlive the reader.
    explicit PayloadReader(std::string_view encoded) : rest_(encoded) {}

    // The kind of the next value, End when there is none.
    Kind next() const;
    // Each read throws platform::Exception when the next value is of another
    // kind or the bytes are malformed.
    String readString();
    // The number of elements, which follow as values.
    std::uint64_t readArray();
    // The number of entries, each of which follows as a key and a value.
    std::uint64_t readDictionary();
    String readKey();
    Value readValue();
    void skipValue();

  private:
    std::string_view rest_;
};

// The bytes that a PayloadReader reads for the value.
std::string encodePayload(const Value& value);

}  // namespace platform
