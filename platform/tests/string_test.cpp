/*
 * Checks the three UTF-8 decoders against one table: the strict one gives nothing for any invalid
 * input, the lenient one puts U+FFFD in place of each bad byte, and the escaped one turns each bad
 * byte into the unit U+DC00 plus the byte. It also checks encoding back to UTF-8, that valid text
 * round trips, and which UTF-16 texts isPathText accepts as a path.
 */
#include "platform/string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_text.h"

using platform::String;

namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    platform::MaybeString strict;  // nullopt: invalid UTF-8
    String lenient;
    String escaped;
};

// Example: in "a\x80b" the byte 0x80 cannot start a sequence, so the lenient decoder gives a,
// U+FFFD, b and the escaped one a, U+DC80, b. Each bad byte counts alone, so the overlong pair C0
// AF yields two replacements, not one.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", String(), String(), String()},
    {"ascii", "/W/a.txt", u"/W/a.txt", u"/W/a.txt", u"/W/a.txt"},
    {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", u"\u00E9\u20AC",
     u"\u00E9\u20AC"},
    {"supplementary", "\xF0\x9F\x98\x80", u"\U0001F600", u"\U0001F600", u"\U0001F600"},
    {"embedded NUL", std::string("a\0b", 3), String(u"a\0b", 3), String(u"a\0b", 3),
     String(u"a\0b", 3)},
    {"lone continuation",
     "a\x80"
     "b",
     std::nullopt, u"a\uFFFDb", u"a\xDC80" u"b"},
    {"truncated sequence", "a\xE2\x82", std::nullopt, u"a\uFFFD\uFFFD", u"a\xDCE2\xDC82"},
    {"overlong slash", "\xC0\xAF", std::nullopt, u"\uFFFD\uFFFD", u"\xDCC0\xDCAF"},
    {"encoded surrogate", "\xED\xA0\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD",
     u"\xDCED\xDCA0\xDC80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD\uFFFD",
     u"\xDCF4\xDC90\xDC80\xDC80"},
    {"Latin-1 name", "caf\xE9", std::nullopt, u"caf\uFFFD", u"caf\xDCE9"},
};

TEST(PlatformString, Utf8ToCodeUnits) {
    for (const auto& c : kUtf8Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::fromUtf8(c.utf8), c.strict);
        EXPECT_EQ(platform::fromUtf8Lenient(c.utf8), c.lenient);
        EXPECT_EQ(platform::fromUtf8Escaped(c.utf8), c.escaped);
    }
}

// ED B3 A9 encode U+DCE9, the unit escaping gives for a lone E9; as an encoded surrogate those
// bytes are escaped one by one into three units, so the two results differ.
TEST(PlatformString, EscapedNamesStayDistinct) {
    // Two Latin-1 names, and the escape of one spelled as valid text.
    const String a = platform::fromUtf8Escaped("\xE9t\xE9"), b = platform::fromUtf8Escaped("\xE8t\xE9");
    EXPECT_NE(a, b);
    EXPECT_NE(platform::fromUtf8Escaped("\xE9"), platform::fromUtf8Escaped("\xED\xB3\xA9"));
}

TEST(PlatformString, CodeUnitsToUtf8) {
    const struct {
        String text;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"/Volumes/Media/", "/Volumes/Media/"},
        {u"\U0001F600\u00E9", "\xF0\x9F\x98\x80\xC3\xA9"},
        {String(u"\xD800x", 2), "\xEF\xBF\xBDx"},  // lone high surrogate
        {String(u"x\xDC00", 2), "x\xEF\xBF\xBD"},  // lone low surrogate
    };
    // A lone surrogate of either kind is written as EF BF BD, the UTF-8 of U+FFFD.
    for (const auto& c : cases) EXPECT_EQ(platform::toUtf8(c.text), c.utf8);
}

TEST(PlatformString, ValidTextRoundTrips) {
    const String text = u"caf\u00E9 \U0001F600 /W/\u65E5\u672C";
    // Only valid text comes back unchanged; the lenient cases above show why invalid input cannot.
    EXPECT_EQ(platform::fromUtf8(platform::toUtf8(text)), text);
}

// The first high and the first low surrogate unit, used to build unpaired and misordered
// sequences.
constexpr char16_t kHigh = 0xD800;
constexpr char16_t kLow = 0xDC00;

// A path needs no NUL and every surrogate paired high then low: a low before a high, two highs
// before a low, or a high followed by two lows all fail.
TEST(PlatformString, OnlyTextWithoutNulOrUnpairedSurrogateIsAPath) {
    struct Case {
        std::u16string text;
        bool path;
    };
    const std::vector<Case> cases{
        {u"", true},
        {u"/home/user/file.txt", true},
        {u"/caf\u00e9/\U0001F600", true},
        {std::u16string(u"/etc/victim\0.png", 16), false},
        {std::u16string(u"\0", 1), false},
        {std::u16string{u'/', u'a', kHigh}, false},
        {std::u16string{u'/', u'a', kHigh, u'/', u'b'}, false},
        {std::u16string{u'/', u'a', kLow}, false},
        {std::u16string{kLow, kHigh}, false},
        {std::u16string{kHigh, kHigh, kLow}, false},
        {std::u16string{kHigh, kLow, kLow}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.path, platform::isPathText(c.text)) << c.text.size() << " units";
    }
}

}  // namespace
