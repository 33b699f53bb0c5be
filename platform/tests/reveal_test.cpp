// Showing a file in the file manager, mocked on a private session bus.
#include <gtest/gtest.h>

#include "platform/workspace.h"
#include "private_bus.h"

namespace {

using testing_bus::BusMock;
using testing_bus::Kind;
using testing_bus::PrivateBus;

constexpr char kFileManager[] = "org.freedesktop.FileManager1";

TEST(Reveal, TheFileManagerIsAskedToShowTheFilesUri) {
    PrivateBus session(Kind::session);
    auto fileManager = BusMock::object(session, kFileManager, "/org/freedesktop/FileManager1",
                                       kFileManager);
    fileManager->addMethod(kFileManager, "ShowItems", "ass", "", "");
    ScratchFolder folder("reveal");
    const auto file = folder / "a file #1 ü.txt";

    EXPECT_TRUE(platform::workspace::selectFile(platform::fromUtf8(file.string()), u""));
    const auto calls = fileManager->calls("ShowItems");
    ASSERT_EQ(1u, calls.size());
    gchar* printed = g_variant_print(calls[0].arguments.get(), FALSE);
    EXPECT_EQ("[<['file://" + folder.path().string() + "/a%20file%20%231%20%C3%BC.txt']>, <''>]",
              std::string(printed));
    g_free(printed);

    EXPECT_FALSE(platform::workspace::selectFile(std::nullopt, u""));
    EXPECT_EQ(1u, fileManager->calls("ShowItems").size()) << "no path, no request";
}

TEST(Reveal, NoFileManagerOrNoBusIsAFailure) {
    {
        PrivateBus session(Kind::session);
        EXPECT_FALSE(platform::workspace::selectFile(u"/tmp", u""));
    }
    ScratchFolder folder("reveal-no-bus");
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "none").string()).c_str(), 1);
    EXPECT_FALSE(platform::workspace::selectFile(u"/tmp", u""));
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
