/*
 * Converts an Image's RGBA bytes into the ARGB byte order of icon pixmaps. An image that fits
 * within maxSide on both sides is reordered directly. A larger one is wrapped without copying in a
 * gdk-pixbuf, scaled bilinearly, and read back using the pixbuf's own row stride.
 */
#include "icon_pixmap.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>

namespace platform::detail {
namespace {

struct Unref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// Takes each 4-byte pixel from RGBA to ARGB, so bytes 10 20 30 255 become 255 10 20 30. The stride
// allows for padded rows, as in pixbuf output.
IconPixmap fromRgba(const std::uint8_t* rgba, int width, int height, std::size_t stride) {
    IconPixmap pixmap{width, height, {}};
    pixmap.argb.reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* pixel = rgba + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x, pixel += 4) {
            pixmap.argb.insert(pixmap.argb.end(), {pixel[3], pixel[0], pixel[1], pixel[2]});
        }
    }
    return pixmap;
}

}  // namespace

std::optional<IconPixmap> iconPixmap(const Image& image, int maxSide) {
    const int width = image.width();
    const int height = image.height();
    // A size mismatch would make the reads below run past the pixel data, so such an image is
    // refused.
    if (width <= 0 || height <= 0 || maxSide <= 0 ||
        image.rgba().size() != std::size_t(width) * std::size_t(height) * 4) {
        return std::nullopt;
    }
    const std::size_t stride = std::size_t(width) * 4;
    if (width <= maxSide && height <= maxSide) return fromRgba(image.rgba().data(), width, height, stride);

    // Both sides are scaled by one factor fitted to the longer side. A 512x256 image with maxSide
    // 256 gets 0.5 and becomes 256x128. A 1000x3 image gets 0.256, and its height int(0.768) = 0
    // is raised to 1.
    const double scale = double(maxSide) / double(std::max(width, height));
    const int scaledWidth = std::max(1, int(width * scale));
    const int scaledHeight = std::max(1, int(height * scale));
    // The pixbuf borrows the image's bytes and frees nothing; the image outlives this call.
    const Pixbuf source(gdk_pixbuf_new_from_data(image.rgba().data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 width, height, int(stride), nullptr, nullptr));
    if (!source) return std::nullopt;
    const Pixbuf scaled(
        gdk_pixbuf_scale_simple(source.get(), scaledWidth, scaledHeight, GDK_INTERP_BILINEAR));
    // fromRgba assumes 4 bytes per pixel, so any other channel count is refused.
    if (!scaled || gdk_pixbuf_get_n_channels(scaled.get()) != 4) return std::nullopt;
    return fromRgba(gdk_pixbuf_read_pixels(scaled.get()), scaledWidth, scaledHeight,
                    std::size_t(gdk_pixbuf_get_rowstride(scaled.get())));
}

}  // namespace platform::detail
