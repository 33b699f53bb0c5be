/*
 * Turns encoded image bytes into the server's image-data hint. The bytes are decoded, then scaled
 * so the longer side is at most 128 pixels with proportions kept. The pixels, with their width,
 * height, stride, alpha, sample bits and channels, become one GVariant.
 */
#include "icon_hint.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "image_decoding.h"

namespace platform::notifier::detail {
namespace {

constexpr int kLargestSide = 128;

GdkPixbuf* fitted(GdkPixbuf* image) {
    const int width = gdk_pixbuf_get_width(image);
    const int height = gdk_pixbuf_get_height(image);
    if (std::max(width, height) <= kLargestSide) return image;
    // A 512 × 256 image gives a scale of 0.25 and becomes 128 × 64; each side is kept at least 1,
    // so a very thin image keeps one pixel.
    const double scale = static_cast<double>(kLargestSide) / std::max(width, height);
    GdkPixbuf* smaller =
        gdk_pixbuf_scale_simple(image, std::max(1, static_cast<int>(width * scale)),
                                std::max(1, static_cast<int>(height * scale)), GDK_INTERP_BILINEAR);
    // Takes over the caller's reference: the original is released and only the scaled copy is
    // returned.
    g_object_unref(image);
    return smaller;
}

}  // namespace

GVariant* iconHint(const std::string& imageBytes) {
    if (imageBytes.empty()) return nullptr;
    GdkPixbuf* image = platform::detail::decodePixbuf(imageBytes);
    if (!image) return nullptr;
    image = fitted(image);
    if (!image) return nullptr;
    GVariant* pixels = g_variant_new_fixed_array(
        G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(image), gdk_pixbuf_get_byte_length(image), 1);
    GVariant* hint = g_variant_new(
        "(iiibii@ay)", gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image),
        gdk_pixbuf_get_rowstride(image), gdk_pixbuf_get_has_alpha(image),
        gdk_pixbuf_get_bits_per_sample(image), gdk_pixbuf_get_n_channels(image), pixels);
    g_object_unref(image);
    return hint;
}

}  // namespace platform::notifier::detail
