#pragma once
#include "user_image.h"
#include "verify_md5sum.h"

// Whether the image's MD5 digest equals the one that the update web service
// publishes for the version, with the verified copy when it does.
Verification canInstall(UserImage& image, const char* version);

// Installs the update from a verified copy of the image when it checks out;
// otherwise quits the invoking user's application and starts it again as that
// user. The user's image is deleted either way, unless it was refused. The
// exit status: 1 when no copy could be staged (then nothing else is done and
// the image is left alone), else 0; the tool ends at once with 1 when it
// cannot create a child process.
int autoupdate(const char* imagePath, const char* version);
