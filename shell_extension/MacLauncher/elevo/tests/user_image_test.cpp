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

    std::string read(int fd) const {
        std::string bytes(64, '\0');
        const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return bytes;
    }

    ScratchFolder folder_{"elevo-user-image"};
    fs::path image_ = folder_ / "update image.dmg";
};

TEST_F(UserImageTest, ARegularFileIsOpenedAndDeleted) {
    write(image_, "abc");
    UserImage image(image_.c_str());
    ASSERT_GE(image.file(), 0);
    EXPECT_EQ(read(image.file()), "abc");
    image.close();
    EXPECT_EQ(image.file(), -1);
    image.remove();
    EXPECT_FALSE(fs::exists(image_));
}

TEST_F(UserImageTest, ARelativePathIsOpenedInTheWorkingDirectory) {
    write(image_, "abc");
    const auto previous = fs::current_path();
    fs::current_path(folder_.path());
    UserImage image("update image.dmg");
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
    for (const auto* name : {"link.dmg", "fifo.dmg", "folder.dmg", "missing.dmg"}) {
        // A FIFO without a writer is refused at once, not waited on.
        const UserImage image((folder_ / name).c_str());
        EXPECT_EQ(image.file(), -1) << name;
        image.remove();
    }
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.dmg"));
    EXPECT_TRUE(fs::exists(folder_ / "target.dmg"));
    EXPECT_TRUE(fs::is_fifo(folder_ / "fifo.dmg"));
    EXPECT_TRUE(fs::is_directory(folder_ / "folder.dmg"));
    for (const char* path : std::initializer_list<const char*>{"", "/", "dir/", nullptr}) {
        EXPECT_EQ(UserImage(path).file(), -1) << (path ? path : "null");
    }
}

TEST_F(UserImageTest, AFileRenamedOverTheImageIsNotDeleted) {
    write(image_, "abc");
    const UserImage image(image_.c_str());
    write(folder_ / "other", "other bytes");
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
    const UserImage image((folder_ / "downloads" / "update image.dmg").c_str());
    fs::rename(folder_ / "downloads", folder_ / "moved");
    fs::create_directory_symlink(folder_ / "victim", folder_ / "downloads");
    image.remove();
    EXPECT_TRUE(fs::exists(folder_ / "victim" / "update image.dmg"));
    EXPECT_FALSE(fs::exists(folder_ / "moved" / "update image.dmg"));
}

}  // namespace
