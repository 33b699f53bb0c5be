#include "verify_md5sum.h"

std::unique_ptr<StagedImage> verify_md5sum(UserImage& image, const std::string& stagingParent,
                                           const std::optional<std::string>& expected) {
    auto staged = StagedImage::make(stagingParent);
    if (!staged) return nullptr;
    const auto digest = staged->fill(image.file());
    image.close();
    if (!digest || !expected || *digest != *expected) return nullptr;
    return staged;
}
