#include "uninstall_script.h"

namespace {

// MacFUSE moved its file system bundle out of /System/Library with 10.5.
constexpr std::int32_t kLibraryBundleVersion = 0x1050;

}  // namespace

const char* macFuseUninstallScript(std::int32_t systemVersion) {
    return systemVersion < kLibraryBundleVersion
               ? "/System/Library/Filesystems/fusefs.fs/Support/uninstall-macfuse-core.sh"
               : "/Library/Filesystems/fusefs.fs/Support/uninstall-macfuse-core.sh";
}
