#include "../linux/notification/directory.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using platform::notification_directory::encodeName;

TEST(NotificationDirectory, NamesBecomeOneFileNameThatCannotChangeThePath) {
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"qk_event", "qk_event"},
        {u"qk_terminate_monitor", "qk_terminate_monitor"},
        {u"Name-09", "Name-09"},
        {u"", "%"},
        {u".", "%002E"},
        {u"..", "%002E%002E"},
        {u"a/b", "a%002Fb"},
        {u"%", "%0025"},
        {u"caf\u00e9", "caf%00E9"},
        {std::u16string{u'x', u'\0', char16_t(0xD800)}, "x%0000%D800"},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(encodeName(name), file);
}

TEST(NotificationDirectory, LongNamesAreCutButStayDistinct) {
    const std::u16string stem(300, u'a');
    std::set<std::string> files;
    for (const auto* tail : {u"1", u"2", u"/"}) {
        const std::string file = encodeName(stem + tail);
        EXPECT_LE(file.size(), 255u);
        EXPECT_EQ(file.find('/'), std::string::npos);
        files.insert(file);
    }
    EXPECT_EQ(files.size(), 3u);
}

}  // namespace
