#pragma once
#include <memory>
#include <optional>
#include <string>

#include "staged_image.h"
#include "user_image.h"

// Copies the user's image into a fresh folder under the staging parent while
// hashing it, then closes the user's file for good. The copy when its digest
// text equals the expected text exactly (case included); none otherwise, and
// none when no expected text came, the copy cannot be made or a read fails.
std::unique_ptr<StagedImage> verify_md5sum(UserImage& image, const std::string& stagingParent,
                                           const std::optional<std::string>& expected);
