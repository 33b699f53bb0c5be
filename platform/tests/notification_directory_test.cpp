/*
 * Tests how notification names become file names and where the notification directory lives.
 * encodeName keeps the plain names in the cases as they are, writes every other UTF-16 unit as %
 * followed by four uppercase hex digits, gives the empty name as a lone %, and cuts long names to
 * at most 255 bytes while keeping them distinct. path() uses the XDG runtime directory when it
 * qualifies and otherwise falls back to the home named by the password database. The tests change
 * the process environment, so each one clears PELLORAN_NOTIFICATION_DIR first, so that only the
 * variables under test decide the result.
 */
#include "../linux/notification/directory.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "scratch_folder.h"

namespace {

using platform::notification_directory::encodeName;
namespace notification_directory = platform::notification_directory;

TEST(NotificationDirectory, NamesBecomeOneFileNameThatCannotChangeThePath) {
    // '.' (0x2E) becomes %002E and '%' itself becomes %0025, so "." and ".." never stay path
    // parts, and an escape in the output cannot be confused with a literal %.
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
    // 300 'a's already exceed 255 bytes, so all three names are cut. Their tails differ only past
    // the cut, and the '/' tail must still leave no slash.
    const std::u16string stem(300, u'a');
    std::set<std::string> files;
    for (const auto* tail : {u"1", u"2", u"/"}) {
        const std::string file = encodeName(stem + tail);
        EXPECT_LE(file.size(), 255u);
        EXPECT_EQ(file.find('/'), std::string::npos);
        files.insert(file);
    }
    // Three distinct results show that the cut name still depends on the part that was dropped.
    EXPECT_EQ(files.size(), 3u);
}

TEST(NotificationDirectory, LivesInTheUsersRuntimeDirectory) {
    // With the override cleared, the choice rests on XDG_RUNTIME_DIR alone.
    unsetenv("PELLORAN_NOTIFICATION_DIR");
    ScratchFolder runtime("notification-runtime");
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    EXPECT_EQ(notification_directory::path(), (runtime / "pelloran-notifications").string());
}

// Without a runtime directory of the user's own, the directory is in the home
// that the password database names: never a guessable name in a shared /tmp,
// and never where HOME (which the caller controls) points.
TEST(NotificationDirectory, FallsBackToTheHomeOfThePasswordDatabaseNotToTmp) {
    unsetenv("PELLORAN_NOTIFICATION_DIR");
    ScratchFolder elsewhere("notification-home");
    setenv("HOME", elsewhere.path().c_str(), 1);
    const std::string sharedRuntime = (elsewhere / "shared").string();
    // 01777 makes the directory world-writable with the sticky bit, like /tmp.
    mkdir(sharedRuntime.c_str(), 01777);
    for (const char* runtime : {"", "relative/run", "/nonexistent/run", sharedRuntime.c_str()}) {
        SCOPED_TRACE(runtime);
        setenv("XDG_RUNTIME_DIR", runtime, 1);
        if (sharedRuntime == runtime) {
            // A runtime directory that is not the user's own is not used.
            if (geteuid() != 0) continue;
            ASSERT_EQ(chown(runtime, 65534, 65534), 0);
        }
        const std::string chosen = notification_directory::path();
        EXPECT_FALSE(chosen.starts_with("/tmp")) << chosen;
        EXPECT_FALSE(chosen.starts_with(elsewhere.path().string())) << chosen;
        // /run/user/<uid> may be chosen when it is present; any other choice must be the password
        // database's home.
        const std::string userRuntime = "/run/user/" + std::to_string(getuid());
        if (!chosen.starts_with(userRuntime + "/")) {
            EXPECT_EQ(chosen, std::string(getpwuid(getuid())->pw_dir) + "/.pelloran-notifications");
        }
    }
}

}  // namespace
