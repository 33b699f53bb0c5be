#pragma once
// An image decoded from a regular file, in any format the desktop's image
// library reads (PNG, JPEG, GIF, BMP, ICO, PNM, TIFF, SVG, ...).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/string.h"

namespace platform {

class Image {
  public:
    // Null when the file is not a regular file, is too large, or holds no
    // image that can be read whole. Never blocks on a FIFO or a device.
    static std::shared_ptr<const Image> fromFile(const String& path);

    int width() const { return width_; }
    int height() const { return height_; }
    // 8-bit RGBA pixels, row after row, not premultiplied; empty for an image
    // made from its size alone.
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }

    Image(int width, int height) : width_(width), height_(height) {}
    Image(int width, int height, std::vector<std::uint8_t> rgba)
        : width_(width), height_(height), rgba_(std::move(rgba)) {}

  private:
    int width_;
    int height_;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace platform
