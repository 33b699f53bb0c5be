#pragma once
// A list of dictionaries of strings, held compactly while it grows, that a
// distributed notification carries as an array without building the array.
// Each string is kept as what it adds to the string in the same place of the
// previous element (its common beginning is counted, not copied), so a run of
// events about neighbouring paths takes a few bytes per event.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/property_list.h"

namespace platform {

class DictionaryList {
  public:
    // Throws std::invalid_argument when a value is not a string.
    void append(const Dictionary& element);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Bytes held for the elements.
    std::size_t heldBytes() const { return bytes_.size(); }
    // Bytes that the elements take in a notification's payload.
    std::uint64_t encodedBytes() const { return encodedBytes_; }

    // Reads the elements back in order, one at a time.
    class Reader {
      public:
        explicit Reader(const DictionaryList& list) : list_(list) {}
        // The next element, none after the last.
        std::optional<Dictionary> next();

      private:
        const DictionaryList& list_;
        std::size_t offset_ = 0;
        std::vector<String> previous_;
    };

  private:
    void appendString(std::size_t slot, const String& text);

    std::string bytes_;
    std::size_t count_ = 0;
    std::uint64_t encodedBytes_ = 0;
    // The strings of the last element, by place: key, value, key, value...
    std::vector<String> previous_;
};

}  // namespace platform
