#pragma once
// Settings fixed when the tool is built. It runs as root, so none of them may
// come from the environment or from a file.
#include <sys/types.h>

#include <string>
#include <string_view>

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

// Folder that stands in for "/" before every system program and script path;
// empty in a release build.
inline constexpr std::string_view kProgramRoot = ELEVO_PROGRAM_ROOT;

inline std::string systemPath(std::string_view absolutePath) {
    return std::string(kProgramRoot) + std::string(absolutePath);
}

}  // namespace elevo
