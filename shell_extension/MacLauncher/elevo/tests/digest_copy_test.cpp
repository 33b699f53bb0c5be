#include "digest_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/unique_fd.h"
#include "scratch_folder.h"

namespace {

using platform::UniqueFd;

class DigestCopy : public ::testing::Test {
  protected:
    // Copies a file of that content; the digest, and the copy's bytes.
    std::pair<std::optional<std::string>, std::string> copy(const std::string& content) const {
        std::ofstream(folder_ / "source", std::ios::binary) << content;
        const UniqueFd source(open((folder_ / "source").c_str(), O_RDONLY | O_CLOEXEC));
        return {copyTo(source.get()), copied()};
    }

    std::optional<std::string> copyTo(int source) const {
        const UniqueFd destination(
            open((folder_ / "copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        return copyWithDigest(source, destination.get());
    }

    std::string copied() const {
        std::ifstream in(folder_ / "copy", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    ScratchFolder folder_{"elevo-digest-copy"};
};

// An independent digest of the same bytes.
std::string evpMd5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string text;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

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

TEST_F(DigestCopy, NoSourceCopiesNothingAndHashesAsEmptyInput) {
    EXPECT_EQ(copyTo(-1), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(copied(), "");
}

TEST_F(DigestCopy, AReadErrorGivesNoDigest) {
    // A directory opens for reading, but reading it fails.
    const UniqueFd directory(open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(copyTo(directory.get()), std::nullopt);
}

TEST_F(DigestCopy, AWriteErrorGivesNoDigest) {
    std::ofstream(folder_ / "source", std::ios::binary) << "abc";
    const UniqueFd source(open((folder_ / "source").c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.get(), 0);
    EXPECT_EQ(copyWithDigest(source.get(), full.get()), std::nullopt);
}

}  // namespace
