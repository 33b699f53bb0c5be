// Thumbnails of image files: decoded with stb_image, scaled down with
// stb_image_resize to fit the box. Files of other kinds give no thumbnail.
#include "platform/thumbnail.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {
namespace {

// Larger pictures would take more memory to decode than a thumbnail is worth.
constexpr long long kMaxSourcePixels = 1LL << 27;

}  // namespace

std::optional<Image> thumbnailImage(const String& path, double maxWidth, double maxHeight) {
    if (!(maxWidth >= 1 && maxHeight >= 1)) return std::nullopt;
    const std::string file = toUtf8(path);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info(file.c_str(), &width, &height, &channels) ||
        static_cast<long long>(width) * height > kMaxSourcePixels) {
        return std::nullopt;
    }
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load(file.c_str(), &width, &height, &channels, STBI_rgb_alpha), &stbi_image_free);
    if (!pixels || width <= 0 || height <= 0) return std::nullopt;
    // A thumbnail is never larger than its image.
    const double scale = std::min({1.0, maxWidth / width, maxHeight / height});
    Image image;
    image.width = std::max(1, static_cast<int>(std::floor(width * scale)));
    image.height = std::max(1, static_cast<int>(std::floor(height * scale)));
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    if (!stbir_resize_uint8_srgb(pixels.get(), width, height, 0, image.rgba.data(), image.width,
                                 image.height, 0, 4, 3, 0)) {
        return std::nullopt;
    }
    return image;
}

}  // namespace platform
