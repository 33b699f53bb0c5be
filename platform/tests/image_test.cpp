// Images decoded from files, and the files that give none.
#include "platform/image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "scratch_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ImageTest : public ::testing::Test {
  protected:
    String write(const std::string& name, const std::string& bytes) {
        const fs::path path = directory_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return fromUtf8Lenient(path.string());
    }

    String path(const std::string& name) const {
        return fromUtf8Lenient((directory_ / name).string());
    }

    ScratchFolder directory_{"image-test"};
};

// A PNG chunk: length, type, data and the CRC of type and data.
std::string chunk(const std::string& type, const std::string& data) {
    const auto bigEndian = [](std::uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    const std::string typed = type + data;
    return bigEndian(std::uint32_t(data.size())) + typed +
           bigEndian(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                         uInt(typed.size()))));
}

// A PNG of the size, every pixel opaque grey; `pixels` false leaves the image
// data out, as a file that only announces its size would.
std::string png(std::uint32_t width, std::uint32_t height, bool pixels = true) {
    std::string header = chunk("IHDR", std::string{char(width >> 24), char(width >> 16),
                                                   char(width >> 8), char(width),
                                                   char(height >> 24), char(height >> 16),
                                                   char(height >> 8), char(height), 8, 2, 0, 0, 0});
    std::string rows;
    for (std::uint32_t y = 0; pixels && y < height; ++y) rows += '\0' + std::string(width * 3, '\x7f');
    std::string packed(compressBound(uLong(rows.size())), '\0');
    uLongf packedSize = packed.size();
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + header + chunk("IDAT", packed) + chunk("IEND", "");
}

TEST_F(ImageTest, DecodesTheFilesImage) {
    const auto image = Image::fromFile(write("icon.png", png(4, 3)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 4);
    EXPECT_EQ(image->height(), 3);
    std::vector<std::uint8_t> grey;
    for (int i = 0; i < 4 * 3; ++i) grey.insert(grey.end(), {0x7f, 0x7f, 0x7f, 0xff});
    EXPECT_EQ(image->rgba(), grey);
}

TEST_F(ImageTest, FilesWithoutAnImageGiveNone) {
    const String noImage = write("text.png", "no image here");
    const String huge = write("huge.png", png(60000, 60000, false));
    const String image = write("icon.png", png(2, 2));
    ASSERT_EQ(mkfifo(toUtf8(path("fifo")).c_str(), 0600), 0);
    const struct {
        const char* name;
        String path;
    } cases[] = {
        {"missing", path("missing.png")},
        {"no image", noImage},
        {"larger than any icon", huge},
        {"directory", fromUtf8Lenient(directory_.path().string())},
        {"FIFO", path("fifo")},
        {"empty path", String()},
        {"NUL inside the path", image + u'\0' + u".png"},
    };
    for (const auto& c : cases) EXPECT_EQ(Image::fromFile(c.path), nullptr) << c.name;
}

// The server's images are PNG, JPEG, ICO or ICNS files; other decoders stay
// out of the process, an SVG renderer above all: it has no time bound, and
// this one would take minutes.
TEST_F(ImageTest, OnlyRasterFormatsOfIconsAreDecoded) {
    const struct {
        const char* name;
        String path;
    } cases[] = {
        {"slow SVG", write("slow.svg",
                           "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000'>"
                           "<filter id='f'><feMorphology operator='dilate' radius='400'/></filter>"
                           "<rect width='4000' height='4000' fill='red' filter='url(#f)'/></svg>")},
        {"SVG named .png", write("vector.png", "<svg xmlns='http://www.w3.org/2000/svg' "
                                               "width='2' height='2'/>")},
        {"PPM", write("icon.ppm", "P6\n2 2\n255\n" + std::string(12, '\x7f'))},
        {"XPM", write("icon.xpm", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n")},
    };
    for (const auto& c : cases) EXPECT_EQ(Image::fromFile(c.path), nullptr) << c.name;
    EXPECT_NE(Image::fromFile(write("icon.png", png(2, 2))), nullptr);
}

// Damaged files that crashed decoders before: what can be read of them, with
// pixels for every point of the size announced, or nothing.
TEST_F(ImageTest, DamagedPicturesGiveWhatCanBeReadOrNone) {
    const String cases[] = {
        write("cut.png", png(40, 30).substr(0, 80)),
        write("cut-header.png", "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0"),
    };
    for (const String& path : cases) {
        const auto image = Image::fromFile(path);
        if (!image) continue;
        EXPECT_EQ(image->rgba().size(), 4u * image->width() * image->height()) << toUtf8(path);
    }
}

}  // namespace
}  // namespace platform
