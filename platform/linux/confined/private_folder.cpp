/*
 * Makes a uniquely named folder with mkdtemp under TMPDIR, else /tmp, and deletes it with its
 * contents on destruction; when neither works the path stays empty.
 */
#include "confined/private_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform::confined {

PrivateFolder::PrivateFolder(const std::string& prefix) {
    for (const char* base : {static_cast<const char*>(std::getenv("TMPDIR")), "/tmp"}) {
        // A relative or unset TMPDIR is skipped.
        if (!base || *base != '/') continue;
        std::string pattern = std::string(base) + "/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data())) {
            path_ = pattern;
            return;
        }
    }
}

PrivateFolder::~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform::confined
