#pragma once
#include <memory>

#include "staged_image.h"
#include "user_image.h"

// The verified copy of the image when its MD5 digest equals the one that the
// update web service publishes for the version; none otherwise.
std::unique_ptr<StagedImage> canInstall(UserImage& image, const char* version);

// Installs the update from a verified copy of the image when it checks out;
// otherwise quits the application and opens it again. The user's image is
// deleted either way.
void autoupdate(const char* imagePath, const char* version);
