// Images decoded from files, and the files that give none.
#include "platform/image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string ppm(int width, int height) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(static_cast<std::size_t>(width * height * 3), '\x7f');
}

TEST_F(ImageTest, DecodesTheFilesImage) {
    const auto image = Image::fromFile(write("icon.ppm", ppm(4, 3)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 4);
    EXPECT_EQ(image->height(), 3);
    std::vector<std::uint8_t> grey;
    for (int i = 0; i < 4 * 3; ++i) grey.insert(grey.end(), {0x7f, 0x7f, 0x7f, 0xff});
    EXPECT_EQ(image->rgba(), grey);
}

TEST_F(ImageTest, FilesWithoutAnImageGiveNone) {
    const String noImage = write("text.png", "no image here");
    const String huge = write("huge.pgm", "P5\n60000 60000\n255\n" + std::string(64, '\0'));
    const String image = write("icon.ppm", ppm(2, 2));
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

// Damaged files that crashed decoders before: what can be read of them, with
// pixels for every point of the size announced, or nothing.
TEST_F(ImageTest, DamagedPicturesGiveWhatCanBeReadOrNone) {
    const String cases[] = {
        write("cut.ppm", ppm(40, 30).substr(0, 200)),
        write("deep.pgm", "P5\n100 100\n65535\n" + std::string(10, '\x01')),
        write("cut.png", "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0"),
    };
    for (const String& path : cases) {
        const auto image = Image::fromFile(path);
        if (!image) continue;
        EXPECT_EQ(image->rgba().size(), 4u * image->width() * image->height()) << toUtf8(path);
    }
}

}  // namespace
}  // namespace platform
