#include "image_decoding.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "platform/regular_file.h"

namespace platform::detail {
namespace {

// An icon or a menu image is small; these bounds keep a wrong or hostile file
// from taking the process's memory.
constexpr std::size_t kMaxFileBytes = 32u << 20;
constexpr long long kMaxPixels = 4096LL * 4096LL;

// The loader's announced size, before any pixel is stored.
void refuseLargeImages(GdkPixbufLoader* loader, int width, int height, gpointer tooLarge) {
    if (static_cast<long long>(width) * height > kMaxPixels) {
        *static_cast<bool*>(tooLarge) = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);  // stops the loader before it stores a pixel
    }
}

// The gdk-pixbuf loader for the raster formats that the server's own images
// come in, known by their first bytes; none for any other. Vector formats
// above all stay out: an SVG renderer has no time bound.
const char* rasterLoader(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv)) return "png";
    if (bytes.starts_with("\xff\xd8\xff"sv)) return "jpeg";
    if (bytes.starts_with("\0\0\1\0"sv)) return "ico";
    if (bytes.starts_with("icns"sv)) return "icns";
    return nullptr;
}

}  // namespace

Pixels pixelsOf(GdkPixbuf* pixbuf) {
    Pixels pixels;
    pixels.width = gdk_pixbuf_get_width(pixbuf);
    pixels.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guint8* rows = gdk_pixbuf_read_pixels(pixbuf);
    pixels.rgba.resize(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
    std::uint8_t* out = pixels.rgba.data();
    for (int y = 0; y < pixels.height; ++y) {
        const guint8* in = rows + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < pixels.width; ++x, in += channels, out += 4) {
            std::memcpy(out, in, 3);
            out[3] = alpha ? in[3] : 255;
        }
    }
    return pixels;
}

GdkPixbuf* decodePixbuf(std::string_view bytes) {
    const char* format = rasterLoader(bytes);
    if (!format) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format, nullptr);
    if (!loader) return nullptr;
    bool tooLarge = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(refuseLargeImages), &tooLarge);
    const bool written = gdk_pixbuf_loader_write(
        loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    // Closed even after a failed write: a loader must be closed before it goes.
    const bool complete = gdk_pixbuf_loader_close(loader, nullptr) && written && !tooLarge;
    GdkPixbuf* pixbuf = complete ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

std::optional<Pixels> decodeImageFile(const std::string& path) {
    const auto bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes) return std::nullopt;
    GdkPixbuf* pixbuf = decodePixbuf(*bytes);
    if (pixbuf == nullptr) return std::nullopt;
    std::optional<Pixels> pixels;
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
        gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_n_channels(pixbuf) >= 3) {
        pixels = pixelsOf(pixbuf);
    }
    g_object_unref(pixbuf);
    return pixels;
}

}  // namespace platform::detail
