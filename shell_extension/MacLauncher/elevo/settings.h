#pragma once
// Settings fixed when the tool is built. It runs as root, so none of them may
// come from the environment or from a file.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace elevo {

// Base address (scheme and host) of the update web service; empty: none, and
// no update is ever verified.
inline constexpr std::string_view kUpdateBaseAddress = ELEVO_UPDATE_BASE_ADDRESS;

// PEM file of the authorities that the service's certificate must chain to;
// empty: the system's.
inline constexpr std::string_view kCertificateAuthorityFile = ELEVO_CA_FILE;

// Folder, writable by root alone (or sticky), in which each run makes its own
// root-only folder for the copy of the update image that it verifies.
inline constexpr std::string_view kStagingFolder = ELEVO_STAGING_FOLDER;

// Largest update image, in bytes, that is copied and verified; a larger one
// is not the update.
inline constexpr off_t kImageSizeLimit = ELEVO_IMAGE_SIZE_LIMIT;

// The application's program, started again as the invoking user when an
// update is not installed.
inline constexpr std::string_view kApplication = ELEVO_APPLICATION;

// Name of the product's own Debian package: an update image's package is
// installed only when it bears this name.
inline constexpr std::string_view kPackageName = ELEVO_PACKAGE_NAME;

// Folder that stands in for "/" before every system program's path; empty in
// a release build.
inline constexpr std::string_view kProgramRoot = ELEVO_PROGRAM_ROOT;

// The command with its program's path taken under the program root.
inline std::vector<std::string> systemCommand(std::vector<std::string> command) {
    command.front().insert(0, kProgramRoot);
    return command;
}

}  // namespace elevo
