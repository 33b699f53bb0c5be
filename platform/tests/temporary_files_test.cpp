/*
 * Checks where temporary files and user folders come from, by changing TMPDIR and HOME and reading
 * back what the platform functions give. The temporary-file cases use a fresh scratch folder as
 * TMPDIR, write through the returned stream and look into the folder both while the file is open
 * and after it is closed. The last case reads the home folder with and without HOME.
 */
#include "platform/temporary_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "scratch_folder.h"

namespace {

// Each case runs in a process of its own, so TMPDIR may change.
TEST(TemporaryFiles, AreMadeInTheFolderThatTmpdirNamesAndLeaveNothingBehind) {
    const ScratchFolder folder("temporary-files");
    setenv("TMPDIR", folder.path().c_str(), 1);
    {
        const auto file = platform::temporaryFile();
        ASSERT_NE(nullptr, file);
        EXPECT_GE(std::fputs("probe", file.get()), 0);
        // The file already has no name in the folder while it is still open and written to, so it
        // leaves nothing behind even if the process dies.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(TemporaryFiles, NoneWhereTmpdirNamesNoFolder) {
    // A TMPDIR naming a missing folder gives no file at all.
    setenv("TMPDIR", "/no/such/folder", 1);
    EXPECT_EQ(nullptr, platform::temporaryFile());
}

TEST(TemporaryFiles, WithoutTmpdirTheSystemFolderServes) {
    unsetenv("TMPDIR");
    EXPECT_NE(nullptr, platform::temporaryFile());
}

TEST(UserFolders, HomeComesFromHomeOrElseTheUserDatabase) {
    setenv("HOME", "/home/somebody", 1);
    // HOME wins when set; with HOME unset, the home folder still comes back, and it is not empty.
    EXPECT_EQ(platform::fromUtf8Lenient("/home/somebody"), platform::homeDirectory());
    unsetenv("HOME");
    const auto fromDatabase = platform::homeDirectory();
    ASSERT_TRUE(fromDatabase.has_value());
    EXPECT_FALSE(fromDatabase->empty());
    EXPECT_EQ(platform::fromUtf8Lenient("/tmp"), platform::temporaryDirectory());
}

}  // namespace
