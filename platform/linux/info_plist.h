#pragma once
// A bundle's Info.plist as an XML document, read only from a regular file of
// bounded size: a FIFO or a device in its place must not hold the reader.
#include <filesystem>
#include <pugixml.hpp>

#include "platform/regular_file.h"

namespace platform::detail {

inline constexpr std::size_t kMaxInfoPlistBytes = 1u << 20;

inline bool loadInfoPlist(pugi::xml_document& document, const std::filesystem::path& path) {
    const auto text = readRegularFile(path.string(), kMaxInfoPlistBytes);
    return text && document.load_buffer(text->data(), text->size());
}

}  // namespace platform::detail
