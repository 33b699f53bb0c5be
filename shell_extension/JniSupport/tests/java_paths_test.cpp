/*
 * Checks which UTF-16 texts count as paths. A text is rejected for any NUL code unit, or for any
 * surrogate that is not part of a high-then-low pair. The empty string and properly paired
 * surrogates pass.
 */
#include "jni_support/java_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char16_t kHigh = 0xD800;
constexpr char16_t kLow = 0xDC00;

TEST(JavaPaths, OnlyTextWithoutNulOrUnpairedSurrogateIsAPath) {
    struct Case {
        std::u16string text;
        bool path;
    };
    // A low surrogate before a high one, or a third surrogate next to a pair, leaves one surrogate
    // unpaired.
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
        EXPECT_EQ(c.path, jni::isPathText(c.text)) << c.text.size() << " units";
    }
}

}  // namespace
