#pragma once

// 1 when the image's MD5 digest equals the one that the update web service
// publishes for the version, else 0.
int canInstall(const char* imagePath, const char* version);

// Installs the update from the image when it checks out; otherwise quits the
// application and opens it again. The image is deleted either way.
void autoupdate(const char* imagePath, const char* version);
