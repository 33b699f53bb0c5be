/*
 * Tests UserImage, which opens an update image path for a given user and can later delete it. Only
 * a regular file with one link, owned by that user, in a folder the user owns, is accepted.
 * Anything else is refused, kept, and reports file -1. Deletion removes only the very file that
 * was opened, even after its name or folder has been replaced. The fixture writes files into a
 * scratch folder and reads open descriptors with pread.
 */
#include "user_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class UserImageTest : public ::testing::Test {
  protected:
    void write(const fs::path& path, const std::string& content) const {
        std::ofstream(path, std::ios::binary) << content;
    }

    // Reads at most 64 bytes from offset 0 with pread, so the descriptor's position is untouched.
    // A failed read gives an empty string.
    std::string read(int fd) const {
        std::string bytes(64, '\0');
        const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return bytes;
    }

    // The user whose image it is: the one who runs the test.
    static UserImage open(const fs::path& path) { return UserImage(path.c_str(), geteuid()); }

    // Declared before image_ because members initialize in declaration order, and image_ is built
    // from it.
    ScratchFolder folder_{"elevo-user-image"};
    fs::path image_ = folder_ / "update image.dmg";
};

TEST_F(UserImageTest, ARegularFileIsOpenedAndDeleted) {
    write(image_, "abc");
    UserImage image = open(image_);
    ASSERT_GE(image.file(), 0);
    EXPECT_EQ(read(image.file()), "abc");
    // close gives up the descriptor and resets file() to -1, yet remove below still deletes the
    // file.
    image.close();
    EXPECT_EQ(image.file(), -1);
    image.remove();
    EXPECT_FALSE(fs::exists(image_));
}

TEST_F(UserImageTest, ARelativePathIsOpenedInTheWorkingDirectory) {
    write(image_, "abc");
    const auto previous = fs::current_path();
    // The working directory changes only around the constructor. Reading and removing after it is
    // restored show that the name was resolved when the image was opened.
    fs::current_path(folder_.path());
    UserImage image("update image.dmg", geteuid());
    fs::current_path(previous);
    EXPECT_EQ(read(image.file()), "abc");
    image.remove();
    EXPECT_FALSE(fs::exists(image_));
}

TEST_F(UserImageTest, WhatIsNoRegularFileIsRefusedAndKept) {
    write(folder_ / "target.dmg", "abc");
    fs::create_symlink(folder_ / "target.dmg", folder_ / "link.dmg");
    ASSERT_EQ(mkfifo((folder_ / "fifo.dmg").c_str(), 0600), 0);
    fs::create_directory(folder_ / "folder.dmg");
    // A symlink, a FIFO, a folder and a missing name each must be refused, and remove must leave
    // each path as it was.
    for (const auto* name : {"link.dmg", "fifo.dmg", "folder.dmg", "missing.dmg"}) {
        // A FIFO without a writer is refused at once, not waited on.
        const UserImage image = open(folder_ / name);
        EXPECT_FALSE(image.accepted()) << name;
        EXPECT_EQ(image.file(), -1) << name;
        image.remove();
    }
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.dmg"));
    EXPECT_TRUE(fs::exists(folder_ / "target.dmg"));
    EXPECT_TRUE(fs::is_fifo(folder_ / "fifo.dmg"));
    EXPECT_TRUE(fs::is_directory(folder_ / "folder.dmg"));
    // An empty path, the root, a path ending in a slash, and null all give no file.
    for (const char* path : std::initializer_list<const char*>{"", "/", "dir/", nullptr}) {
        EXPECT_EQ(UserImage(path, geteuid()).file(), -1) << (path ? path : "null");
    }
}

TEST_F(UserImageTest, OnlyTheUsersOwnSingleLinkedFileInTheUsersFolderIsAccepted) {
    // Only root can chown files to other users.
    if (geteuid() != 0) GTEST_SKIP() << "files of other users are made by root";
    const uid_t user = 4242;
    fs::create_directory(folder_ / "home");
    ASSERT_EQ(chown((folder_ / "home").c_str(), user, 0), 0);
    const struct {
        const char* name;
        uid_t fileOwner;
        bool inHome;
        bool hardLinked;
        bool accepted;
    } cases[] = {
        {"the user's", user, true, false, true},
        {"root's", 0, true, false, false},
        {"another user's", user + 1, true, false, false},
        {"hard-linked", user, true, true, false},
        {"in root's folder", user, false, false, false},
    };
    for (const auto& c : cases) {
        // With inHome false, the empty component puts the file straight in the scratch folder,
        // which is root's here.
        const fs::path image = folder_ / (c.inHome ? "home" : "") / c.name;
        write(image, "abc");
        ASSERT_EQ(chown(image.c_str(), c.fileOwner, 0), 0);
        // The second name makes the link count 2, the only thing that differs from the accepted
        // case.
        if (c.hardLinked) fs::create_hard_link(image, folder_ / "home" / "link");
        const UserImage opened(image.c_str(), user);
        EXPECT_EQ(opened.accepted(), c.accepted) << c.name;
        EXPECT_EQ(opened.file() >= 0, c.accepted) << c.name;
        if (c.accepted) {
            // size reports the opened file's length, 3 for abc.
            EXPECT_EQ(opened.size(), 3) << c.name;
        }
        opened.remove();
        // Accepted files are deleted by remove; refused ones survive.
        EXPECT_EQ(fs::exists(image), !c.accepted) << c.name;
    }
    // With no user given, the file is refused.
    EXPECT_FALSE(UserImage((folder_ / "home" / "root's").c_str(), std::nullopt).accepted());
}

TEST_F(UserImageTest, AFileRenamedOverTheImageIsNotDeleted) {
    write(image_, "abc");
    const UserImage image = open(image_);
    write(folder_ / "other", "other bytes");
    // The name now refers to a different file, so remove leaves it. The open descriptor still
    // reads the original abc.
    fs::rename(folder_ / "other", image_);
    image.remove();
    EXPECT_TRUE(fs::exists(image_));
    EXPECT_EQ(read(image.file()), "abc");
}

TEST_F(UserImageTest, AFolderSwappedForALinkDeletesOnlyTheOpenedFile) {
    fs::create_directories(folder_ / "downloads");
    fs::create_directories(folder_ / "victim");
    write(folder_ / "downloads" / "update image.dmg", "abc");
    write(folder_ / "victim" / "update image.dmg", "abc");
    const UserImage image = open(folder_ / "downloads" / "update image.dmg");
    // The opened file's folder is moved, and its old name now links to another folder with a file
    // of the same name. Only the moved, opened file is deleted.
    fs::rename(folder_ / "downloads", folder_ / "moved");
    fs::create_directory_symlink(folder_ / "victim", folder_ / "downloads");
    image.remove();
    EXPECT_TRUE(fs::exists(folder_ / "victim" / "update image.dmg"));
    EXPECT_FALSE(fs::exists(folder_ / "moved" / "update image.dmg"));
}

}  // namespace
