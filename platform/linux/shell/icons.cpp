#include "platform/icons.h"

#include <atomic>
#include <memory>

#include "image_decoding.h"

namespace platform {

// The decoded image, scaled to each icon size on demand.
struct IconFamily {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

namespace {

std::atomic<std::size_t> familiesRead{0};

// Nearest-neighbour scaling to a square: icons are small and this is cheap.
IconSuite::Image scaled(const IconFamily& family, int size) {
    IconSuite::Image image;
    image.size = size;
    image.rgba.resize(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int sx = x * family.width / size;
            const int sy = y * family.height / size;
            const std::size_t from = (static_cast<std::size_t>(sy) * family.width + sx) * 4;
            const std::size_t to = (static_cast<std::size_t>(y) * size + x) * 4;
            for (int c = 0; c < 4; ++c) image.rgba[to + c] = family.rgba[from + c];
        }
    }
    return image;
}

}  // namespace

Status readIconFromFile(const std::string& path, IconFamily** out) {
    if (out == nullptr) return status::paramErr;
    auto pixels = detail::decodeImageFile(path);
    if (!pixels) return status::fileNotFound;
    auto family = std::make_unique<IconFamily>();
    family->width = pixels->width;
    family->height = pixels->height;
    family->rgba = std::move(pixels->rgba);
    ++familiesRead;
    *out = family.release();
    return status::noErr;
}

void disposeIconFamily(IconFamily* family) { delete family; }

Status iconFamilyToIconSuite(const IconFamily* family, std::uint32_t selector, IconSuite** out) {
    if (family == nullptr || out == nullptr) return status::paramErr;
    auto suite = std::make_unique<IconSuite>();
    if ((selector & icon_selector::allSmallData) != 0) suite->images.push_back(scaled(*family, 16));
    if ((selector & icon_selector::allLargeData) != 0) suite->images.push_back(scaled(*family, 32));
    *out = suite.release();
    return status::noErr;
}

void disposeIconSuite(IconSuite* suite) { delete suite; }

std::size_t iconFamiliesRead() { return familiesRead; }

}  // namespace platform
