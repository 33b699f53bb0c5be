#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file_manager.h"

namespace platform::file_manager {

std::optional<double> creationDate(const MaybeString& path) {
    if (!path) return std::nullopt;
    struct statx attributes {};
    if (statx(AT_FDCWD, toUtf8(*path).c_str(), 0, STATX_BTIME, &attributes) != 0) {
        return std::nullopt;
    }
    // File systems without birth times leave the bit out of the answer.
    if (!(attributes.stx_mask & STATX_BTIME)) return std::nullopt;
    return static_cast<double>(attributes.stx_btime.tv_sec) +
           static_cast<double>(attributes.stx_btime.tv_nsec) / 1e9;
}

}  // namespace platform::file_manager
