/*
 * Runs verify_md5sum on a small image file written into a scratch folder and checks what it
 * returns and what it leaves in a second scratch folder used as the staging parent. The fixture
 * writes the content, wraps it as a UserImage for the effective user, and checks two rules after
 * every call: the user's file is closed, and a copy comes back exactly when the result is a match.
 * The tests cover exact-text matching, the copy's folder and bytes, refused images, the size limit
 * and a missing staging folder.
 */
#include "verify_md5sum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// The expected digest text for the content "abc" in these tests: lowercase, with no trailing
// newline.
const std::string kAbcDigest = "900150983cd24fb0d6963f7d28e17f72";

class VerifyMd5sum : public ::testing::Test {
  protected:
    // Each call rewrites the same "image.dmg", so every verification in a test reads only the
    // content of that call.
    UserImage image(const std::string& content) const {
        std::ofstream(folder_ / "image.dmg", std::ios::binary) << content;
        return UserImage((folder_ / "image.dmg").c_str(), geteuid());
    }

    // The default limit is 1 << 20, which is 1048576 bytes, far above any content used here.
    Verification verify(const std::string& content, const std::optional<std::string>& expected,
                        off_t sizeLimit = 1 << 20) const {
        UserImage user = image(content);
        auto verification = verify_md5sum(user, staging_.path().string(), sizeLimit, expected);
        EXPECT_EQ(user.file(), -1) << "the user's file stays open";
        // A copy must come back with a match and never without one.
        EXPECT_EQ(verification.copy != nullptr,
                  verification.result == Verification::Result::matches);
        return verification;
    }

    bool stagingEmpty() const { return fs::is_empty(staging_.path()); }

    ScratchFolder folder_{"elevo-md5-image"};
    ScratchFolder staging_{"elevo-md5-staging"};
};

// An uppercase digest, a trailing newline, an empty text and no expected text all differ from the
// exact lowercase digest.
TEST_F(VerifyMd5sum, OnlyTheExactTextMatches) {
    for (const std::optional<std::string>& expected :
         {std::optional<std::string>("900150983CD24FB0D6963F7D28E17F72"),
          std::optional<std::string>(kAbcDigest + "\n"), std::optional<std::string>(""),
          std::optional<std::string>()}) {
        EXPECT_EQ(verify("abc", expected).result, Verification::Result::differs)
            << expected.value_or("none");
        // Even after a full copy has been hashed, a result that differs must leave nothing in the
        // staging folder.
        EXPECT_TRUE(stagingEmpty());
    }
}

TEST_F(VerifyMd5sum, AMatchGivesARootOnlyCopyOfTheVerifiedBytes) {
    auto staged = verify("abc", kAbcDigest).copy;
    ASSERT_NE(staged, nullptr);
    const fs::path copy = staged->path();
    // The copy sits in a folder of its own, one level below the staging parent.
    EXPECT_EQ(copy.parent_path().parent_path(), staging_.path());
    struct stat folder {};
    ASSERT_EQ(stat(copy.parent_path().c_str(), &folder), 0);
    // The 07777 mask keeps the setuid, setgid and sticky bits, so they must be clear too.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, geteuid());
    std::ifstream in(copy, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "abc");

    // Each run has a folder of its own.
    auto second = verify("abc", kAbcDigest).copy;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->path(), staged->path());

    // Releasing both copies must remove their folders and leave the staging parent empty.
    staged.reset();
    second.reset();
    EXPECT_TRUE(stagingEmpty());
}

TEST_F(VerifyMd5sum, ARefusedImageIsNeverCopied) {
    // The link dangles. The image must be refused because it is a symbolic link, before any digest
    // is compared.
    fs::create_symlink("elsewhere", folder_ / "link.dmg");
    UserImage link((folder_ / "link.dmg").c_str(), geteuid());
    EXPECT_EQ(verify_md5sum(link, staging_.path().string(), 1 << 20,
                            "d41d8cd98f00b204e9800998ecf8427e")
                  .result,
              Verification::Result::differs);
    EXPECT_TRUE(stagingEmpty());
}

TEST_F(VerifyMd5sum, AnImageOverTheLimitIsNeverCopied) {
    // "abcd" is 4 bytes, over the limit of 3, so it is refused. "abc" is exactly 3 bytes, and the
    // check is size > limit, so it passes.
    EXPECT_EQ(verify("abcd", "e2fc714c4727ee9395f324cd2e7f331f", 3).result,
              Verification::Result::differs);
    EXPECT_TRUE(stagingEmpty());
    EXPECT_EQ(verify("abc", kAbcDigest, 3).result, Verification::Result::matches);
    // The returned copy is a temporary that is dropped at once, so staging is empty again.
    EXPECT_TRUE(stagingEmpty());
}

// A staging parent that does not exist gives stagingFailed, and the user's file is still closed.
TEST_F(VerifyMd5sum, NoStagingFolderFailsTheStaging) {
    UserImage user = image("abc");
    EXPECT_EQ(verify_md5sum(user, (staging_ / "missing").string(), 1 << 20, kAbcDigest).result,
              Verification::Result::stagingFailed);
    EXPECT_EQ(user.file(), -1);
}

}  // namespace
