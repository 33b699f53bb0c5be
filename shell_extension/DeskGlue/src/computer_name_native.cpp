// The computer's name.
#include <jni.h>

#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "platform/computer_name.h"

// Returns the computer's name as a Java string, with jni::kFailedObject given to guardInPool as
// the failure value.
extern "C" JNIEXPORT jstring JNICALL Java_com_vantry_os_DeskGlue_getComputerName(JNIEnv* env,
                                                                                 jclass) noexcept {
    return jni::guardInPool("getComputerName", jni::kFailedObject, [&]() -> jstring {
        return jni::toJavaString(env, platform::computerName());
    });
}
