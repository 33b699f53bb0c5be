// The user's standard folders by the server's folder codes.
#include <jni.h>

#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "platform/user_folders.h"

namespace {

namespace user_folders = platform::user_folders;

// The server's own codes 0 and 1; every other code is the platform's.
int platformCode(jint folder) {
    switch (folder) {
        case 0:
            return user_folders::kDesktop;
        case 1:
            return user_folders::kDocuments;
        default:
            return folder;
    }
}

}  // namespace

extern "C" JNIEXPORT jstring JNICALL
Java_com_vantry_os_DeskGlue_getSpecialFolderPath(JNIEnv* env, jclass, jint folder) noexcept {
    return jni::guardInPool("getSpecialFolderPath", jni::kFailedObject, [&]() -> jstring {
        const auto paths = user_folders::userDirectoryPaths(platformCode(folder));
        if (paths.empty()) return nullptr;
        return jni::toJavaString(env, paths.front());
    });
}
