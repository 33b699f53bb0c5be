// The POSIX copy copies nothing; the desktop library's copy is the one that copies.
#include <jni.h>

extern "C" JNIEXPORT jboolean JNICALL Java_com_vantry_os_PosixGlue_copy(JNIEnv*, jobject, jstring,
                                                                        jstring) noexcept {
    return JNI_FALSE;
}
