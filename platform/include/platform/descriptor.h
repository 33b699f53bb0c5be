#pragma once
// Event descriptors: typed data, lists of descriptors and records of keyed
// descriptors, with the coercions between types that the system relies on.
// A descriptor is a value: putting one into a list or record stores a copy,
// and disposing one leaves the null descriptor. Copies share their contents
// until one of them changes, so copying a nested list costs as much as its
// top level, not its whole depth.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/four_char_code.h"
#include "platform/status.h"

namespace platform {

using DescType = FourCharCode;
using Keyword = FourCharCode;

// The documented type codes, defined here once.
namespace desc_type {
inline constexpr DescType null = fourCharCode("null");
inline constexpr DescType list = fourCharCode("list");
inline constexpr DescType record = fourCharCode("reco");
inline constexpr DescType alias = fourCharCode("alis");
inline constexpr DescType unicodeText = fourCharCode("utxt");
inline constexpr DescType text = fourCharCode("TEXT");
inline constexpr DescType sInt32 = fourCharCode("long");
inline constexpr DescType sInt16 = fourCharCode("shor");
inline constexpr DescType fileUrl = fourCharCode("furl");
inline constexpr DescType wildCard = fourCharCode("****");
}  // namespace desc_type

class Descriptor {
  public:
    Descriptor() = default;
    DescType type() const { return type_; }

  private:
    friend struct DescriptorAccess;
    struct Contents;
    DescType type_ = desc_type::null;
    std::shared_ptr<Contents> contents_;  // none: no data and no elements
};

// Typed data: a descriptor of that type holding a copy of the bytes.
Descriptor makeDescriptor(DescType type, const void* bytes, std::size_t size);

// An empty list, or an empty record when asRecord.
Status createList(bool asRecord, Descriptor& out);
void disposeDesc(Descriptor& descriptor);

// Lists and records, counted from 1.
Status countItems(const Descriptor& list, long& count);
// A copy of element index coerced to desired (wildCard: as it is); the
// element's key when keyword is given and the list is a record.
Status getNthDesc(const Descriptor& list, long index, DescType desired, Keyword* keyword,
                  Descriptor& out);
// Index 0 appends a copy at the end; an index from 1 replaces that element.
Status putDesc(Descriptor& list, long index, const Descriptor& element);

// Records: storing replaces what the key held.
Status putParamPtr(Descriptor& record, Keyword key, DescType type, const void* bytes,
                   std::size_t size);
Status putParamDesc(Descriptor& record, Keyword key, const Descriptor& value);
// Copies at most maximum bytes of the value coerced to desired; reports its
// type and full size.
Status getParamPtr(const Descriptor& record, Keyword key, DescType desired, DescType* actualType,
                   void* buffer, std::size_t maximum, std::size_t* actualSize);
Status getParamDesc(const Descriptor& record, Keyword key, DescType desired, Descriptor& out);

// A new descriptor of the desired type, when a coercion exists: any type to
// itself, between the two integer sizes (when the value fits), between UTF-16
// and UTF-8 text, and a file URL to an alias of the file it names.
Status coerceDesc(const Descriptor& descriptor, DescType desired, Descriptor& out);

// The raw data of typed data.
std::size_t descDataSize(const Descriptor& descriptor);
Status getDescData(const Descriptor& descriptor, void* buffer, std::size_t maximum);

}  // namespace platform
