// A file's creation time in milliseconds since 1970.
#include <jni.h>

#include "creation_time.h"
#include "jni_support/java_paths.h"
#include "jni_support/native_boundary.h"
#include "platform/file_manager.h"

// The date is floored and scaled. For example, 1700000000.9 seconds gives 1700000000000. A missing
// date counts as 0, and a date outside 32-bit seconds gives INT32_MIN times 1000.
extern "C" JNIEXPORT jlong JNICALL
Java_com_vantry_os_DeskGlue_getCreationTime(JNIEnv* env, jclass, jstring path) noexcept {
    return jni::guardInPool("getCreationTime", jni::kFailedCreationTime, [&]() -> jlong {
        return deskglue::creationTimeMillis(
            platform::file_manager::creationDate(jni::fromJavaPath(env, path)));
    });
}
