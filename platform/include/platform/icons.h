#pragma once
// Icon services: an icon family is read from an image file, and an icon suite
// holds the family's data that a selector names. Both are owned by whoever
// made them and freed with their dispose function.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

struct IconFamily;

// An icon suite: square RGBA images of the sizes its selector named.
struct IconSuite {
    struct Image {
        int size = 0;
        std::vector<std::uint8_t> rgba;
    };
    std::vector<Image> images;
};

namespace icon_selector {
inline constexpr std::uint32_t allSmallData = 0xFF00;  // the 16-pixel images
inline constexpr std::uint32_t allLargeData = 0x00FF;  // the 32-pixel images
}  // namespace icon_selector

// fileNotFound when the file cannot be read or holds no image.
Status readIconFromFile(const std::string& path, IconFamily** out);
void disposeIconFamily(IconFamily* family);

Status iconFamilyToIconSuite(const IconFamily* family, std::uint32_t selector, IconSuite** out);
void disposeIconSuite(IconSuite* suite);

// How many icon families were read in this process.
std::size_t iconFamiliesRead();

}  // namespace platform
