#include "thumbnailers/thumbnail.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "confined/private_folder.h"
#include "desktop/png_reading.h"
#include "image_decoding.h"
#include "platform/log.h"
#include "platform/regular_file.h"
#include "thumbnailers/entry.h"
#include "thumbnailers/registry.h"

namespace platform::thumbnailers {
namespace {

// The desktop's largest thumbnails are 1024 pixels a side; a larger request
// would only let the thumbnailer spend more.
constexpr int kMaxRequestedSize = 1024;
// What is read back of a thumbnailer's output, which need not keep to the size.
constexpr std::size_t kMaxOutputBytes = 64u << 20;
constexpr std::size_t kMaxOutputPixels = 4096u * 4096u;
// Enough of the file for the MIME database's content rules.
constexpr std::size_t kSniffBytes = 4096;

// The file's MIME type from its name and its first bytes; none when it is not
// a regular file (a FIFO, a device and a folder are refused without waiting).
std::optional<std::string> mimeTypeOf(const std::string& path) {
    const int fd = openRegularFile(path);
    if (fd < 0) return std::nullopt;
    char head[kSniffBytes];
    ssize_t count;
    while ((count = pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (count < 0) return std::nullopt;
    const std::string name = std::filesystem::path(path).filename().string();
    gchar* guessed = g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(head),
                                          static_cast<gsize>(count), nullptr);
    gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    g_free(guessed);
    if (!mime) return std::nullopt;
    std::string type = mime;
    g_free(mime);
    return type;
}

std::string fileUri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

// The image scaled down, keeping its proportions, to fit the box.
std::optional<Bitmap> fitted(Bitmap image, double maxWidth, double maxHeight) {
    const double scale = std::min({1.0, maxWidth / image.width, maxHeight / image.height});
    const int width = std::max(1, static_cast<int>(std::floor(image.width * scale)));
    const int height = std::max(1, static_cast<int>(std::floor(image.height * scale)));
    if (width == image.width && height == image.height) return image;
    GdkPixbuf* source = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 image.width, image.height, image.width * 4,
                                                 nullptr, nullptr);
    GdkPixbuf* scaled =
        source ? gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_BILINEAR) : nullptr;
    if (source) g_object_unref(source);
    if (!scaled) return std::nullopt;
    detail::Pixels pixels = detail::pixelsOf(scaled);
    g_object_unref(scaled);
    return Bitmap{pixels.width, pixels.height, std::move(pixels.rgba)};
}

}  // namespace

std::optional<Bitmap> makeThumbnail(const std::string& path, double maxWidth, double maxHeight,
                                   const Limits& limits) {
    if (!(maxWidth >= 1 && maxHeight >= 1) || path.empty() ||
        path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::error_code error;
    const std::string source = std::filesystem::absolute(path, error).string();
    if (error) return std::nullopt;
    const auto type = mimeTypeOf(source);
    const auto thumbnailer = type ? thumbnailerFor(*type) : std::nullopt;
    if (!thumbnailer) return std::nullopt;

    // A private folder for the thumbnailer's output.
    const confined::PrivateFolder folder("thumbnail");
    if (!folder.made()) return std::nullopt;
    const std::string output = folder.file("thumbnail.png");
    const int size = static_cast<int>(
        std::min<double>(kMaxRequestedSize, std::ceil(std::max(maxWidth, maxHeight))));
    const Fields fields{fileUri(source), source, output, std::to_string(size)};
    // It reads the file and writes its folder, and sees nothing else of the user's.
    const confined::Confinement confinement{{source}, {folder.path()}};
    switch (confined::runConfined(thumbnailer->program, commandLine(thumbnailer->exec, fields),
                                  confinement, limits)) {
        case confined::Outcome::succeeded: break;
        case confined::Outcome::failed: return std::nullopt;
        case confined::Outcome::timedOut:
            log("Thumbnailer " + thumbnailer->program + " stopped after " +
                std::to_string(limits.time.count()) + " ms on " + source);
            return std::nullopt;
    }
    const auto bytes = readRegularFile(output, kMaxOutputBytes, Links::refuse);
    auto image = bytes ? desktop::decodePng(*bytes, kMaxOutputPixels) : std::nullopt;
    if (!image) return std::nullopt;
    return fitted(std::move(*image), maxWidth, maxHeight);
}

}  // namespace platform::thumbnailers

namespace platform {

std::optional<Bitmap> thumbnailImage(const String& path, double maxWidth, double maxHeight) {
    if (path.find(u'\0') != String::npos) return std::nullopt;
    return thumbnailers::makeThumbnail(toUtf8(path), maxWidth, maxHeight,
                                       thumbnailers::kDefaultLimits);
}

}  // namespace platform
