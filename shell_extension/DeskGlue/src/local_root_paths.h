#pragma once
// The server's root paths: the mounted local volumes that are not on
// removable media, except that the home folder stays even when it is listed
// as removable. A volume whose file-system type cannot be read has no path.
#include <algorithm>
#include <vector>

#include "platform/string.h"

namespace deskglue {

template <typename FileSystemType>
std::vector<platform::MaybeString> localRootPaths(const std::vector<platform::String>& local,
                                                  std::vector<platform::String> removable,
                                                  const platform::String& home,
                                                  FileSystemType&& fileSystemType) {
    std::erase(removable, home);
    std::vector<platform::MaybeString> roots;
    for (const platform::String& path : local) {
        if (std::find(removable.begin(), removable.end(), path) != removable.end()) continue;
        roots.push_back(fileSystemType(path) ? platform::MaybeString(path) : std::nullopt);
    }
    return roots;
}

}  // namespace deskglue
