/*
 * The refusal and size checks come before any staging, so a refused image never gets a folder.
 * Each path closes the user's file before it returns. Only a match hands back the staged copy;
 * every other path drops it.
 */
#include "verify_md5sum.h"

Verification verify_md5sum(UserImage& image, const std::string& stagingParent, off_t sizeLimit,
                           const std::optional<std::string>& expected) {
    using Result = Verification::Result;
    if (!image.accepted() || image.size() > sizeLimit) {
        image.close();
        return {Result::differs, nullptr};
    }
    auto staged = StagedImage::make(stagingParent);
    if (!staged || !staged->hasRoomFor(image.size())) {
        image.close();
        return {Result::stagingFailed, nullptr};
    }
    const auto copied = staged->fill(image.file(), image.size());
    image.close();
    if (copied.writeFailed) return {Result::stagingFailed, nullptr};
    // No digest after the copy, no expected text, or any difference in the text gives differs.
    if (!copied.digest || !expected || *copied.digest != *expected) return {Result::differs, nullptr};
    return {Result::matches, std::move(staged)};
}
