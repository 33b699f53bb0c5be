#include "digest_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "evp_md5.h"
#include "platform/unique_fd.h"
#include "scratch_folder.h"

namespace {

using elevo::testing::evpMd5;
using platform::UniqueFd;

class DigestCopy : public ::testing::Test {
  protected:
    // Copies at most `length` bytes of a file of that content; the digest,
    // and the copy's bytes.
    std::pair<std::optional<std::string>, std::string> copy(const std::string& content,
                                                            off_t length = 1 << 30) const {
        std::ofstream(folder_ / "source", std::ios::binary) << content;
        const UniqueFd source(open((folder_ / "source").c_str(), O_RDONLY | O_CLOEXEC));
        const auto result = copyTo(source.get(), length);
        EXPECT_FALSE(result.writeFailed);
        return {result.digest, copied()};
    }

    CopiedDigest copyTo(int source, off_t length) const {
        const UniqueFd destination(
            open((folder_ / "copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        return copyWithDigest(source, destination.get(), length);
    }

    std::string copied() const {
        std::ifstream in(folder_ / "copy", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    ScratchFolder folder_{"elevo-digest-copy"};
};

TEST_F(DigestCopy, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(copy("").first, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(copy("abc"),
              std::make_pair(std::optional<std::string>("900150983cd24fb0d6963f7d28e17f72"),
                             std::string("abc")));
}

TEST_F(DigestCopy, FilesOfManyBlocksAreCopiedAndHashedWhole) {
    // Two and a half 1 MiB blocks, so that the last block is partial.
    std::string content(5 << 19, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7919 >> 3);
    const auto [digest, bytes] = copy(content);
    EXPECT_EQ(digest, evpMd5(content));
    EXPECT_TRUE(bytes == content);
}

TEST_F(DigestCopy, CopiesNoMoreThanTheLengthAsked) {
    // The size that was checked, though the file has grown since.
    EXPECT_EQ(copy("abcdef", 3),
              std::make_pair(std::optional<std::string>("900150983cd24fb0d6963f7d28e17f72"),
                             std::string("abc")));
    EXPECT_EQ(copy("ab", 3).second, "ab");
}

TEST_F(DigestCopy, BlocksOfZerosStayHoles) {
    // A hole of two blocks between a little data at each end.
    std::string content(3 << 20, '\0');
    content.front() = 'a';
    content.back() = 'z';
    const auto [digest, bytes] = copy(content);
    EXPECT_EQ(digest, evpMd5(content));
    EXPECT_TRUE(bytes == content);
    struct stat status {};
    ASSERT_EQ(stat((folder_ / "copy").c_str(), &status), 0);
    EXPECT_LE(status.st_blocks * 512, 2 << 20);

    // A copy that ends in a hole has its full length.
    const std::string zeros(2 << 20, '\0');
    EXPECT_EQ(copy(zeros).first, evpMd5(zeros));
    ASSERT_EQ(stat((folder_ / "copy").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 2 << 20);
    EXPECT_EQ(status.st_blocks, 0);
}

TEST_F(DigestCopy, AReadErrorGivesNoDigest) {
    // A directory opens for reading, but reading it fails.
    const UniqueFd directory(open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto result = copyTo(directory.get(), 3);
    EXPECT_EQ(result.digest, std::nullopt);
    EXPECT_FALSE(result.writeFailed);
}

TEST_F(DigestCopy, AWriteErrorGivesNoDigest) {
    std::ofstream(folder_ / "source", std::ios::binary) << "abc";
    const UniqueFd source(open((folder_ / "source").c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.get(), 0);
    const auto result = copyWithDigest(source.get(), full.get(), 3);
    EXPECT_EQ(result.digest, std::nullopt);
    EXPECT_TRUE(result.writeFailed);
}

}  // namespace
