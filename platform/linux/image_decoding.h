#pragma once
// Images that the system itself names (status-bar, menu and plug-in icons),
// decoded by gdk-pixbuf's raster loaders (PNG, JPEG, ICO, ICNS) from regular
// files of a bounded size.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace platform::detail {

// 8-bit RGBA pixels, row after row, not premultiplied.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// None when the file is not a regular file, is too large, or holds no image
// of those formats that can be read whole.
std::optional<Pixels> decodeImageFile(const std::string& path);

// The image in the bytes, a new reference; null when they hold no image of
// those formats that can be read whole, or one too large to hold.
GdkPixbuf* decodePixbuf(std::string_view bytes);

// The pixels of an 8-bit RGB pixbuf, with or without alpha.
Pixels pixelsOf(GdkPixbuf* pixbuf);

}  // namespace platform::detail
