// Process and user ids and the login name.
#include <jni.h>
#include <unistd.h>

#include <array>
#include <climits>

extern "C" {

JNIEXPORT jint JNICALL Java_com_vantry_os_PosixGlue_getProcessID(JNIEnv*, jobject) noexcept {
    return static_cast<jint>(getpid());
}

// The id's 32 bits as they are: an id above 2147483647 comes out negative.
JNIEXPORT jint JNICALL Java_com_vantry_os_PosixGlue_getUID(JNIEnv*, jobject) noexcept {
    return static_cast<jint>(getuid());
}

JNIEXPORT jstring JNICALL Java_com_vantry_os_PosixGlue_getUserName(JNIEnv* env, jobject) noexcept {
    // getlogin_r, because getlogin's static buffer races between server threads.
    std::array<char, LOGIN_NAME_MAX + 1> name{};
    if (getlogin_r(name.data(), name.size()) != 0) return nullptr;
    return env->NewStringUTF(name.data());
}

}  // extern "C"
