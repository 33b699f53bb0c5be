#include "platform/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <stb/stb_image.h>

namespace platform {
namespace {

// Regular files only: a FIFO or a device would block the reader or never end.
std::FILE* openRegularFile(const String& path) {
    if (path.empty() || path.find(u'\0') != String::npos) return nullptr;
    const int fd = open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

}  // namespace

std::shared_ptr<const Image> Image::fromFile(const String& path) {
    std::FILE* file = openRegularFile(path);
    if (!file) return nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_file(file, &width, &height, &channels, STBI_rgb_alpha);
    std::fclose(file);
    if (!pixels) return nullptr;
    std::vector<std::uint8_t> rgba(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(pixels);
    return std::make_shared<const Image>(width, height, std::move(rgba));
}

}  // namespace platform
