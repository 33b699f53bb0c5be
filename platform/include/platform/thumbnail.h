#pragma once
// Thumbnails of files, and PNG files of images.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/string.h"

namespace platform {

// 8-bit RGBA pixels, row after row.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A thumbnail of the file that fits within maxWidth x maxHeight, keeping its
// proportions, made by the thumbnailer that the desktop registers for the
// file's MIME type in a process of its own; none when the file is not a
// regular file, no thumbnailer makes one in time, or the box is empty.
std::optional<Bitmap> thumbnailImage(const String& path, double maxWidth, double maxHeight);

// Writes the image as a PNG file; false when no file could be written.
bool writePng(const Bitmap& image, const String& path);

}  // namespace platform
