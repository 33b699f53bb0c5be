// The pure parts of the status bar's export: icon pixmaps, menu labels and
// shortcuts.
#include <gtest/gtest.h>

#include "status_notifier/icon_pixmap.h"
#include "status_notifier/menu_layout.h"
#include "status_notifier/shortcut_keys.h"

namespace platform::detail {
namespace {

// Each RGBA pixel is reordered to A, R, G, B: {1, 2, 3, 4} becomes {4, 1, 2, 3}, and the second
// pixel's alpha 0 moves to the front.
TEST(IconPixmapTest, PixelsBecomeArgbInNetworkOrder) {
    const Image image(2, 1, {1, 2, 3, 4, 250, 251, 252, 0});
    const auto pixmap = iconPixmap(image, 256);
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->width, 2);
    EXPECT_EQ(pixmap->height, 1);
    EXPECT_EQ(pixmap->argb, (std::vector<std::uint8_t>{4, 1, 2, 3, 0, 250, 251, 252}));
}

// 256 over 1000 scales 1000 by 250 to 256 by 64. Every byte is 200, so after scaling the first
// byte, alpha, is still 200.
TEST(IconPixmapTest, ALargeImageIsScaledToFitKeepingItsProportions) {
    const Image image(1000, 250, std::vector<std::uint8_t>(1000 * 250 * 4, 200));
    const auto pixmap = iconPixmap(image, 256);
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->width, 256);
    EXPECT_EQ(pixmap->height, 64);
    ASSERT_EQ(pixmap->argb.size(), 256U * 64U * 4U);
    EXPECT_EQ(pixmap->argb[0], 200);
}

TEST(IconPixmapTest, NoPixmapForAnEmptyOrInconsistentImage) {
    EXPECT_FALSE(iconPixmap(Image(0, 0, {}), 256));
    // 2 by 2 pixels need 16 bytes, so 15 is inconsistent; a negative width gives no pixmap either.
    EXPECT_FALSE(iconPixmap(Image(2, 2, std::vector<std::uint8_t>(15)), 256));
    EXPECT_FALSE(iconPixmap(Image(-1, 4, {}), 256));
}

// A lone surrogate 0xD800 becomes U+FFFD, encoded as EF BF BD, and an embedded NUL is removed.
TEST(MenuLabelTest, UnderscoresAreDoubledAndNulsDropped) {
    const struct {
        String title;
        std::string label;
    } cases[] = {
        {u"", ""},
        {u"Open", "Open"},
        {u"Save_As", "Save__As"},
        {u"__", "____"},
        {String(u"a\0b", 3), "ab"},
        {u"Caf\u00e9 \U0001F600", "Caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {String(1, char16_t(0xD800)), "\xef\xbf\xbd"},
    };
    for (const auto& entry : cases) EXPECT_EQ(menuLabel(entry.title), entry.label);
}

// A lower-case letter or digit gives Control plus the key, an upper-case letter adds Shift and is
// lowered, and punctuation or space uses its key name; two characters, tab, non-ASCII or NUL give
// no combination.
TEST(ShortcutKeysTest, AKeyEquivalentBecomesOneCombination) {
    using Keys = std::vector<std::string>;
    const struct {
        String keyEquivalent;
        Keys keys;
    } cases[] = {
        {u"", {}},
        {u"q", {"Control", "q"}},
        {u"Q", {"Control", "Shift", "q"}},
        {u"7", {"Control", "7"}},
        {u",", {"Control", "comma"}},
        {u" ", {"Control", "space"}},
        {u"~", {"Control", "asciitilde"}},
        {u"qq", {}},
        {u"\t", {}},
        {u"\u00e9", {}},
        {String(1, char16_t(0)), {}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.keys, shortcutKeys(entry.keyEquivalent)) << toUtf8(entry.keyEquivalent);
    }
}

}  // namespace
}  // namespace platform::detail
