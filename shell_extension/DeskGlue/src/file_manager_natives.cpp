// File copies and the process's working directory.
#include <jni.h>

#include "jni_support/java_paths.h"
#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "platform/file_manager.h"

namespace file_manager = platform::file_manager;

extern "C" {

// Both Java paths are converted first, then copyPath's own result is returned. jni::kFailedBoolean
// is given to guardInPool as the failure value.
JNIEXPORT jboolean JNICALL Java_com_vantry_os_DeskGlue_copy(JNIEnv* env, jclass, jstring source,
                                                            jstring destination) noexcept {
    return jni::guardInPool("copy", jni::kFailedBoolean, [&]() -> jboolean {
        return file_manager::copyPath(jni::fromJavaPath(env, source),
                                      jni::fromJavaPath(env, destination));
    });
}

// The working directory belongs to the whole process, so the change affects relative paths in
// every thread of the virtual machine.
JNIEXPORT jboolean JNICALL Java_com_vantry_os_DeskGlue_setWorkingDirectory(JNIEnv* env, jclass,
                                                                           jstring path) noexcept {
    return jni::guardInPool("setWorkingDirectory", jni::kFailedBoolean, [&]() -> jboolean {
        return file_manager::changeCurrentDirectoryPath(jni::fromJavaPath(env, path));
    });
}

// Returns the current directory as a Java string, with jni::kFailedObject given as the failure
// value.
JNIEXPORT jstring JNICALL Java_com_vantry_os_DeskGlue_getWorkingDirectory(JNIEnv* env,
                                                                          jclass) noexcept {
    return jni::guardInPool("getWorkingDirectory", jni::kFailedObject, [&]() -> jstring {
        return jni::toJavaString(env, file_manager::currentDirectoryPath());
    });
}

}  // extern "C"
