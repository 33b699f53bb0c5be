#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/thumbnail.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class Thumbnail : public testing::Test {
  protected:
    platform::String path(const std::string& name) {
        return platform::fromUtf8Lenient((folder_ / name).string());
    }

    // A wide image, red on the left half, blue on the right.
    platform::String widePng() {
        platform::Image image{300, 100, {}};
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const bool left = x < image.width / 2;
                image.rgba.insert(image.rgba.end(),
                                  {static_cast<std::uint8_t>(left ? 255 : 0), 0,
                                   static_cast<std::uint8_t>(left ? 0 : 255), 255});
            }
        }
        EXPECT_TRUE(platform::writePng(image, path("wide.png")));
        return path("wide.png");
    }

    ScratchFolder folder_{"desktop-thumbnail"};
};

TEST_F(Thumbnail, ScalesDownToFitTheBoxKeepingProportions) {
    const auto thumbnail = platform::thumbnailImage(widePng(), 64, 64);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 64);
    EXPECT_EQ(thumbnail->height, 21);
    ASSERT_EQ(thumbnail->rgba.size(), 64u * 21u * 4u);
    EXPECT_GT(thumbnail->rgba[0], 200);                      // red at the left
    EXPECT_GT(thumbnail->rgba[(21 * 64 - 1) * 4 + 2], 200);  // blue at the bottom right
}

TEST_F(Thumbnail, NeverLargerThanTheImage) {
    const auto thumbnail = platform::thumbnailImage(widePng(), 1000, 1000);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 300);
    EXPECT_EQ(thumbnail->height, 100);
}

TEST_F(Thumbnail, NoThumbnailForNonImagesMissingFilesOrAnEmptyBox) {
    std::ofstream(folder_ / "notes.txt") << "not an image at all\n";
    std::ofstream(folder_ / "broken.png") << "\x89PNG\r\n\x1a\n truncated";
    EXPECT_FALSE(platform::thumbnailImage(path("notes.txt"), 64, 64));
    EXPECT_FALSE(platform::thumbnailImage(path("broken.png"), 64, 64));
    EXPECT_FALSE(platform::thumbnailImage(path("missing.png"), 64, 64));
    EXPECT_FALSE(platform::thumbnailImage(widePng(), 0, 64));
    EXPECT_FALSE(platform::thumbnailImage(widePng(), 64, -5));
}

TEST_F(Thumbnail, WritePngRefusesBadImagesAndUnwritablePaths) {
    EXPECT_FALSE(
        platform::writePng(platform::Image{2, 2, std::vector<std::uint8_t>(3)}, path("a.png")));
    EXPECT_FALSE(platform::writePng(platform::Image{}, path("b.png")));
    EXPECT_FALSE(platform::writePng(platform::Image{1, 1, {0, 0, 0, 255}}, path("no/such/c.png")));
    EXPECT_FALSE(fs::exists(folder_ / "a.png"));
    EXPECT_FALSE(fs::exists(folder_ / "b.png"));
}

}  // namespace
