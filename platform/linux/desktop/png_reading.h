#pragma once
// A PNG image held in memory, decoded by libpng.
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/thumbnail.h"

namespace platform::desktop {

// None when the bytes are no complete PNG image of at most `maxPixels`.
std::optional<Bitmap> decodePng(std::string_view bytes, std::size_t maxPixels);

}  // namespace platform::desktop
