// PNG files through libpng's simplified reader and writer.
#include <png.h>

#include "desktop/png_reading.h"
#include "platform/thumbnail.h"

namespace platform {

// Refuses bad dimensions, a buffer that is not exactly width × height × 4 bytes (a 2×3 image needs
// 24), and paths containing a NUL, which would cut the UTF-8 path short.
bool writePng(const Bitmap& image, const String& path) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4 ||
        path.empty() || path.find(u'\0') != String::npos) {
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

std::optional<Bitmap> desktop::decodePng(std::string_view bytes, std::size_t maxPixels) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
    // The pixel count is checked against the limit before any allocation, using a 64-bit product
    // so two large 32-bit sides cannot overflow it.
    if (png.width == 0 || png.height == 0 ||
        static_cast<unsigned long long>(png.width) * png.height > maxPixels) {
        // Every early return frees libpng's read state.
        png_image_free(&png);
        return std::nullopt;
    }
    png.format = PNG_FORMAT_RGBA;
    Bitmap image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // The size is computed after the format is set to RGBA, so it allows 4 bytes per pixel.
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

}  // namespace platform
