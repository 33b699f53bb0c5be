/*
 * Tests thumbnailImage and writePng on files in a scratch folder. A wide two-colour PNG written by
 * the fixture must shrink into a box and keep its proportions. Non-images, damaged images, special
 * files, bad paths and empty boxes give no thumbnail. writePng must refuse pixel buffers of the
 * wrong size and paths it cannot write, and leave no file behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/thumbnail.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class Thumbnail : public testing::Test {
  protected:
    // Paths under the scratch folder, converted from UTF-8 to the platform string.
    platform::String path(const std::string& name) {
        return platform::fromUtf8Lenient((folder_ / name).string());
    }

    // A wide image, red on the left half, blue on the right.
    platform::String widePng() {
        // 300 by 100 pixels, filled row by row with four bytes per pixel; the first 150 columns
        // are red.
        platform::Bitmap image{300, 100, {}};
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const bool left = x < image.width / 2;
                image.rgba.insert(image.rgba.end(),
                                  {static_cast<std::uint8_t>(left ? 255 : 0), 0,
                                   static_cast<std::uint8_t>(left ? 0 : 255), 255});
            }
        }
        // Each call rewrites the same file, so every call returns the same path.
        EXPECT_TRUE(platform::writePng(image, path("wide.png")));
        return path("wide.png");
    }

    ScratchFolder folder_{"desktop-thumbnail"};
};

TEST_F(Thumbnail, ScalesDownToFitTheBoxKeepingProportions) {
    // 300 by 100 into 64 by 64: the width limits the scale to 64/300, so the height is 100 × 64 /
    // 300 ≈ 21.3, kept as 21.
    const auto thumbnail = platform::thumbnailImage(widePng(), 64, 64);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 64);
    EXPECT_EQ(thumbnail->height, 21);
    // Exactly four bytes per pixel.
    ASSERT_EQ(thumbnail->rgba.size(), 64u * 21u * 4u);
    EXPECT_GT(thumbnail->rgba[0], 200);                      // red at the left
    EXPECT_GT(thumbnail->rgba[(21 * 64 - 1) * 4 + 2], 200);  // blue at the bottom right
}

TEST_F(Thumbnail, FitsALargeBoxKeepingProportions) {
    const auto thumbnail = platform::thumbnailImage(widePng(), 1000, 1000);
    ASSERT_TRUE(thumbnail);
    EXPECT_LE(thumbnail->width, 1000);
    // The 3:1 shape must hold within three pixels, whatever size within the box is chosen.
    EXPECT_NEAR(thumbnail->width, thumbnail->height * 3, 3);
}

TEST_F(Thumbnail, NoThumbnailForNonImagesMissingFilesOrAnEmptyBox) {
    std::ofstream(folder_ / "notes.txt") << "not an image at all\n";
    std::ofstream(folder_ / "broken.png") << "\x89PNG\r\n\x1a\n truncated";
    ASSERT_EQ(mkfifo((folder_ / "fifo.png").c_str(), 0600), 0);
    // Every case must give nothing. The cases are text, a PNG signature followed by junk, a
    // missing file, a folder and a FIFO nobody writes to. Also a path with a NUL after a real
    // PNG's name, an empty path, and boxes of zero or negative size.
    const struct {
        const char* name;
        platform::String path;
        double width;
        double height;
    } cases[] = {
        {"text", path("notes.txt"), 64, 64},
        {"signature alone", path("broken.png"), 64, 64},
        {"missing file", path("missing.png"), 64, 64},
        {"folder", platform::fromUtf8Lenient(folder_.path().string()), 64, 64},
        {"FIFO", path("fifo.png"), 64, 64},
        {"NUL in the path", widePng() + u'\0' + u".txt", 64, 64},
        {"empty path", platform::String(), 64, 64},
        {"empty box", widePng(), 0, 64},
        {"negative box", widePng(), 64, -5},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(platform::thumbnailImage(c.path, c.width, c.height)) << c.name;
    }
}

// Files that crashed or hung decoders in the caller's process: a thumbnailer
// process reads them now, and the caller gets a thumbnail or none.
TEST_F(Thumbnail, HostileImagesCostNothingButTheThumbnailersProcess) {
    // The header claims 100 by 100 samples of 16 bits, but only ten bytes follow.
    std::ofstream(folder_ / "deep.pgm", std::ios::binary)
        << "P5\n100 100\n65535\n" << std::string(10, '\x01');
    const std::string png = [&] {
        widePng();
        std::ifstream file(folder_ / "wide.png", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    // Only the first half of a valid PNG.
    std::ofstream(folder_ / "truncated.png", std::ios::binary) << png.substr(0, png.size() / 2);
    // Either result is allowed, but a thumbnail, if one comes back, must fit the box and hold four
    // bytes per pixel.
    for (const char* name : {"deep.pgm", "truncated.png"}) {
        const auto thumbnail = platform::thumbnailImage(path(name), 64, 64);
        if (!thumbnail) continue;
        EXPECT_LE(thumbnail->width, 64) << name;
        EXPECT_LE(thumbnail->height, 64) << name;
        EXPECT_EQ(thumbnail->rgba.size(), 4u * thumbnail->width * thumbnail->height) << name;
    }
}

TEST_F(Thumbnail, WritePngRefusesBadImagesAndUnwritablePaths) {
    // A 2 by 2 image needs 16 bytes, not 3. An empty bitmap and a path in a missing folder are
    // refused too, and the refused files must not appear.
    EXPECT_FALSE(
        platform::writePng(platform::Bitmap{2, 2, std::vector<std::uint8_t>(3)}, path("a.png")));
    EXPECT_FALSE(platform::writePng(platform::Bitmap{}, path("b.png")));
    EXPECT_FALSE(platform::writePng(platform::Bitmap{1, 1, {0, 0, 0, 255}}, path("no/such/c.png")));
    EXPECT_FALSE(fs::exists(folder_ / "a.png"));
    EXPECT_FALSE(fs::exists(folder_ / "b.png"));
}

}  // namespace
