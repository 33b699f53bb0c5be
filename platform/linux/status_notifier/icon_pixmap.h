#pragma once
// An image as a StatusNotifierItem icon pixmap: ARGB32 pixels in network byte
// order (alpha, red, green, blue bytes), row after row.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/image.h"

namespace platform::detail {

struct IconPixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};

// Scaled down to fit maxSide x maxSide, proportions kept, when larger; none
// for an empty image or one whose pixels do not match its size.
std::optional<IconPixmap> iconPixmap(const Image& image, int maxSide);

}  // namespace platform::detail
