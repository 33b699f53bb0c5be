#include "platform/descriptor.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/alias.h"
#include "platform/string.h"

namespace platform {

struct Descriptor::Contents {
    std::vector<std::uint8_t> data;    // typed data
    std::vector<Keyword> keys;         // records: one key per element
    std::vector<Descriptor> elements;  // lists and records
};

struct DescriptorAccess {
    static DescType& type(Descriptor& d) { return d.type_; }
    // Reading shares the contents; changing them first gives this descriptor
    // a copy of its own, one level deep, when another descriptor shares them.
    static Descriptor::Contents& own(Descriptor& d) {
        if (!d.contents_) {
            d.contents_ = std::make_shared<Descriptor::Contents>();
        } else if (d.contents_.use_count() > 1) {
            d.contents_ = std::make_shared<Descriptor::Contents>(*d.contents_);
        }
        return *d.contents_;
    }
    static const Descriptor::Contents& read(const Descriptor& d) {
        static const Descriptor::Contents empty;
        return d.contents_ ? *d.contents_ : empty;
    }
    static std::vector<std::uint8_t>& data(Descriptor& d) { return own(d).data; }
    static const std::vector<std::uint8_t>& data(const Descriptor& d) { return read(d).data; }
    static std::vector<Keyword>& keys(Descriptor& d) { return own(d).keys; }
    static const std::vector<Keyword>& keys(const Descriptor& d) { return read(d).keys; }
    static std::vector<Descriptor>& elements(Descriptor& d) { return own(d).elements; }
    static const std::vector<Descriptor>& elements(const Descriptor& d) { return read(d).elements; }
};

namespace {

using Access = DescriptorAccess;

bool isContainer(const Descriptor& d) {
    return d.type() == desc_type::list || d.type() == desc_type::record;
}

template <typename Integer>
std::optional<Integer> readInteger(const Descriptor& d) {
    const auto& bytes = Access::data(d);
    if (bytes.size() != sizeof(Integer)) return std::nullopt;
    Integer value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

template <typename Integer>
Descriptor integerDescriptor(DescType type, long long value) {
    const auto narrowed = static_cast<Integer>(value);
    return makeDescriptor(type, &narrowed, sizeof narrowed);
}

std::optional<long long> integerValue(const Descriptor& d) {
    if (d.type() == desc_type::sInt32) return readInteger<std::int32_t>(d);
    if (d.type() == desc_type::sInt16) return readInteger<std::int16_t>(d);
    return std::nullopt;
}

std::optional<Descriptor> coerceInteger(const Descriptor& d, DescType desired) {
    const auto value = integerValue(d);
    if (!value) return std::nullopt;
    if (desired == desc_type::sInt32) return integerDescriptor<std::int32_t>(desired, *value);
    if (*value < std::numeric_limits<std::int16_t>::min() ||
        *value > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return integerDescriptor<std::int16_t>(desired, *value);
}

std::u16string_view unicodeText(const Descriptor& d) {
    const auto& bytes = Access::data(d);
    return {reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t)};
}

std::optional<Descriptor> coerceText(const Descriptor& d, DescType desired) {
    const auto& bytes = Access::data(d);
    if (d.type() == desc_type::unicodeText && desired == desc_type::text) {
        if (bytes.size() % sizeof(char16_t) != 0) return std::nullopt;
        const std::string utf8 = toUtf8(String(unicodeText(d)));
        return makeDescriptor(desired, utf8.data(), utf8.size());
    }
    const auto units =
        fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!units) return std::nullopt;
    return makeDescriptor(desired, units->data(), units->size() * sizeof(char16_t));
}

std::optional<Descriptor> coerceFileUrl(const Descriptor& d) {
    const auto& bytes = Access::data(d);
    const auto path = pathOfFileUrl(std::string(bytes.begin(), bytes.end()));
    if (!path) return std::nullopt;
    return aliasDescriptor(*path);
}

std::optional<Descriptor> coerce(const Descriptor& d, DescType desired) {
    if (desired == desc_type::wildCard || desired == d.type()) return d;
    const DescType from = d.type();
    const bool integers = from == desc_type::sInt32 || from == desc_type::sInt16;
    if (integers && (desired == desc_type::sInt32 || desired == desc_type::sInt16)) {
        return coerceInteger(d, desired);
    }
    const bool texts = from == desc_type::unicodeText || from == desc_type::text;
    if (texts && (desired == desc_type::unicodeText || desired == desc_type::text)) {
        return coerceText(d, desired);
    }
    if (from == desc_type::fileUrl && desired == desc_type::alias) return coerceFileUrl(d);
    return std::nullopt;
}

const Descriptor* findKey(const Descriptor& record, Keyword key) {
    const auto& keys = Access::keys(record);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return &Access::elements(record)[i];
    }
    return nullptr;
}

}  // namespace

Descriptor makeDescriptor(DescType type, const void* bytes, std::size_t size) {
    Descriptor d;
    Access::type(d) = type;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    if (size > 0) Access::data(d).assign(first, first + size);
    return d;
}

Status createList(bool asRecord, Descriptor& out) {
    out = Descriptor();
    Access::type(out) = asRecord ? desc_type::record : desc_type::list;
    return status::noErr;
}

void disposeDesc(Descriptor& descriptor) { descriptor = Descriptor(); }

Status countItems(const Descriptor& list, long& count) {
    if (!isContainer(list)) return status::wrongDataType;
    count = static_cast<long>(Access::elements(list).size());
    return status::noErr;
}

Status getNthDesc(const Descriptor& list, long index, DescType desired, Keyword* keyword,
                  Descriptor& out) {
    if (!isContainer(list)) return status::wrongDataType;
    const auto& elements = Access::elements(list);
    if (index < 1 || static_cast<std::size_t>(index) > elements.size()) {
        return status::illegalIndex;
    }
    auto coerced = coerce(elements[index - 1], desired);
    if (!coerced) return status::coercionFailed;
    if (keyword != nullptr) {
        *keyword =
            list.type() == desc_type::record ? Access::keys(list)[index - 1] : desc_type::wildCard;
    }
    out = std::move(*coerced);
    return status::noErr;
}

Status putDesc(Descriptor& list, long index, const Descriptor& element) {
    if (list.type() != desc_type::list) return status::wrongDataType;
    // Taken before the list changes: a list put into itself stores its old
    // value, never a share of what it becomes.
    Descriptor stored = element;
    auto& elements = Access::elements(list);
    if (index == 0) {
        elements.push_back(std::move(stored));
        return status::noErr;
    }
    if (index < 0 || static_cast<std::size_t>(index) > elements.size()) {
        return status::illegalIndex;
    }
    elements[index - 1] = std::move(stored);
    return status::noErr;
}

Status putParamPtr(Descriptor& record, Keyword key, DescType type, const void* bytes,
                   std::size_t size) {
    return putParamDesc(record, key, makeDescriptor(type, bytes, size));
}

Status putParamDesc(Descriptor& record, Keyword key, const Descriptor& value) {
    if (record.type() != desc_type::record) return status::wrongDataType;
    Descriptor stored = value;  // as in putDesc
    auto& keys = Access::keys(record);
    auto& elements = Access::elements(record);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            elements[i] = std::move(stored);
            return status::noErr;
        }
    }
    keys.push_back(key);
    elements.push_back(std::move(stored));
    return status::noErr;
}

Status getParamPtr(const Descriptor& record, Keyword key, DescType desired, DescType* actualType,
                   void* buffer, std::size_t maximum, std::size_t* actualSize) {
    Descriptor value;
    const Status found = getParamDesc(record, key, desired, value);
    if (found != status::noErr) return found;
    if (isContainer(value)) return status::wrongDataType;
    const auto& bytes = Access::data(value);
    if (actualType != nullptr) *actualType = value.type();
    if (actualSize != nullptr) *actualSize = bytes.size();
    const std::size_t copied = std::min(maximum, bytes.size());
    if (copied > 0) std::memcpy(buffer, bytes.data(), copied);
    return status::noErr;
}

Status getParamDesc(const Descriptor& record, Keyword key, DescType desired, Descriptor& out) {
    if (record.type() != desc_type::record) return status::wrongDataType;
    const Descriptor* value = findKey(record, key);
    if (value == nullptr) return status::descriptorNotFound;
    auto coerced = coerce(*value, desired);
    if (!coerced) return status::coercionFailed;
    out = std::move(*coerced);
    return status::noErr;
}

Status coerceDesc(const Descriptor& descriptor, DescType desired, Descriptor& out) {
    auto coerced = coerce(descriptor, desired);
    if (!coerced) return status::coercionFailed;
    out = std::move(*coerced);
    return status::noErr;
}

std::size_t descDataSize(const Descriptor& descriptor) {
    return isContainer(descriptor) ? 0 : Access::data(descriptor).size();
}

Status getDescData(const Descriptor& descriptor, void* buffer, std::size_t maximum) {
    if (isContainer(descriptor)) return status::wrongDataType;
    const auto& bytes = Access::data(descriptor);
    const std::size_t copied = std::min(maximum, bytes.size());
    if (copied > 0) std::memcpy(buffer, bytes.data(), copied);
    return status::noErr;
}

}  // namespace platform
