// The server's root paths: the local volumes that are not removable media.
#include <jni.h>

#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "local_root_paths.h"
#include "platform/user_folders.h"
#include "platform/workspace.h"

namespace workspace = platform::workspace;

extern "C" JNIEXPORT jobjectArray JNICALL
Java_com_vantry_os_DeskGlue_getLocalRootPaths(JNIEnv* env, jclass) noexcept {
    return jni::guardInPool("getLocalRootPaths", jni::kFailedObject, [&]() -> jobjectArray {
        // The home folder is taken out of the removable list, so it stays a root even on removable
        // media.
        const auto roots = deskglue::localRootPaths(
            workspace::mountedLocalVolumePaths(), workspace::mountedRemovableMedia(),
            platform::user_folders::homeDirectory(), [](const platform::String& path) {
                // Only whether a type can be read matters, not which type it is.
                return workspace::fileSystemType(path).has_value();
            });
        // A volume without a readable type stays in the array as a null element rather than being
        // dropped.
        return jni::toJavaStringArray(env, roots);
    });
}
