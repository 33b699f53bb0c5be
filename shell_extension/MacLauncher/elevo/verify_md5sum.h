#pragma once
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "staged_image.h"
#include "user_image.h"

// What the check of an image came to.
struct Verification {
    enum class Result {
        matches,        // the copy's digest is the expected one
        differs,        // another digest, none expected, a refused image, a read error
        stagingFailed,  // no copy could be made: the image's fate is undecided
    };
    Result result = Result::differs;
    // The verified copy, when it matches.
    std::unique_ptr<StagedImage> copy;
};

// Copies an accepted image of at most `sizeLimit` bytes into a fresh folder
// under the staging parent while hashing it, then closes the user's file for
// good. It matches when the copy's digest text equals the expected text
// exactly (case included). A refused or oversized image is never copied; a
// staging folder that is missing or has no room for the image, or a copy that
// cannot be written, fails the staging.
Verification verify_md5sum(UserImage& image, const std::string& stagingParent, off_t sizeLimit,
                           const std::optional<std::string>& expected);
