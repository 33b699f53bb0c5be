#pragma once
// An image decoded from a file (PNG, JPEG, GIF, BMP, TGA, PSD, HDR, PIC, PNM).
#include <memory>

#include "platform/string.h"

namespace platform {

class Image {
  public:
    // Null when the file cannot be read or holds no image of a known format.
    static std::shared_ptr<const Image> fromFile(const String& path);

    int width() const { return width_; }
    int height() const { return height_; }

    Image(int width, int height) : width_(width), height_(height) {}

  private:
    int width_;
    int height_;
};

}  // namespace platform
