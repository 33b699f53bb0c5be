#pragma once
// A thumbnail made by the thumbnailer that the desktop registers for the
// file's MIME type, within the given limits, read back and fitted to the box.
#include <optional>
#include <string>

#include "platform/thumbnail.h"
#include "thumbnailers/process.h"

namespace platform::thumbnailers {

std::optional<Bitmap> makeThumbnail(const std::string& path, double maxWidth, double maxHeight,
                                   const Limits& limits);

}  // namespace platform::thumbnailers
