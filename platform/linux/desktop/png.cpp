// PNG files through libpng's simplified writer.
#include <png.h>

#include "platform/thumbnail.h"

namespace platform {

bool writePng(const Image& image, const String& path) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return false;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    const bool written =
        png_image_write_to_file(&png, toUtf8(path).c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return written;
}

}  // namespace platform
