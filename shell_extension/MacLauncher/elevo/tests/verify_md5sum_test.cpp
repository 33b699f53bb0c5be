#include "verify_md5sum.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

#include "scratch_folder.h"

namespace {

class VerifyMd5sum : public ::testing::Test {
  protected:
    std::string file(const std::string& content) const {
        const std::string path = (folder_ / "image.dmg").string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    ScratchFolder folder_{"elevo-md5"};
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

TEST_F(VerifyMd5sum, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(md5DigestText(file("").c_str()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5DigestText(file("abc").c_str()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(VerifyMd5sum, FilesOfManyBlocksHashWhole) {
    // Two and a half 1 MiB blocks, so that the last block is partial.
    std::string content(5 << 19, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7919 >> 3);
    const std::string path = file(content);
    EXPECT_EQ(md5DigestText(path.c_str()), evpMd5(content));
    EXPECT_EQ(verify_md5sum(path.c_str(), evpMd5(content)), 1);
}

TEST_F(VerifyMd5sum, OnlyTheExactTextMatches) {
    const std::string path = file("abc");
    EXPECT_EQ(verify_md5sum(path.c_str(), "900150983cd24fb0d6963f7d28e17f72"), 1);
    EXPECT_EQ(verify_md5sum(path.c_str(), "900150983CD24FB0D6963F7D28E17F72"), 0);
    EXPECT_EQ(verify_md5sum(path.c_str(), "900150983cd24fb0d6963f7d28e17f72\n"), 0);
    EXPECT_EQ(verify_md5sum(path.c_str(), ""), 0);
    EXPECT_EQ(verify_md5sum(path.c_str(), std::nullopt), 0);
    EXPECT_EQ(verify_md5sum(nullptr, "900150983cd24fb0d6963f7d28e17f72"), 0);
}

TEST_F(VerifyMd5sum, AFileThatCannotBeOpenedHashesAsEmptyInput) {
    const std::string missing = (folder_ / "missing.dmg").string();
    EXPECT_EQ(md5DigestText(missing.c_str()), md5DigestText(file("").c_str()));
    EXPECT_EQ(verify_md5sum(missing.c_str(), "d41d8cd98f00b204e9800998ecf8427e"), 1);
}

TEST_F(VerifyMd5sum, AReadErrorNeverMatches) {
    // A directory opens for reading, but reading it fails.
    EXPECT_EQ(md5DigestText(folder_.path().c_str()), std::nullopt);
    EXPECT_EQ(verify_md5sum(folder_.path().c_str(), "d41d8cd98f00b204e9800998ecf8427e"), 0);
}

}  // namespace
