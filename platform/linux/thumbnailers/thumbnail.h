#pragma once
// A thumbnail made by the thumbnailer that the desktop registers for the
// file's MIME type, within the given limits, read back and fitted to the box.
#include <optional>
#include <string>

#include "platform/thumbnail.h"
#include "confined/process.h"

namespace platform::thumbnailers {

using confined::Limits;

// What a thumbnail may cost: a picture of some hundred megapixels still fits.
inline constexpr Limits kDefaultLimits{std::chrono::seconds(10), rlim_t{1} << 30};

std::optional<Bitmap> makeThumbnail(const std::string& path, double maxWidth, double maxHeight,
                                   const Limits& limits);

}  // namespace platform::thumbnailers
