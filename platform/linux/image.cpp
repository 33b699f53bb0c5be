/*
 * Loads an image file as an immutable shared RGBA image, or null on any failure.
 */
#include "platform/image.h"

#include "image_decoding.h"

namespace platform {

std::shared_ptr<const Image> Image::fromFile(const String& path) {
    // An embedded NUL would cut the UTF-8 path short.
    if (path.find(u'\0') != String::npos) return nullptr;
    auto pixels = detail::decodeImageFile(toUtf8(path));
    if (!pixels) return nullptr;
    return std::make_shared<const Image>(pixels->width, pixels->height, std::move(pixels->rgba));
}

}  // namespace platform
