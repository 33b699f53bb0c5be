// The environment of the whole server process.
#include <jni.h>

#include <cstdlib>

#include "jni_support/scoped_string_chars.h"

extern "C" {

JNIEXPORT jstring JNICALL Java_com_vantry_os_PosixGlue_getEnvironment(JNIEnv* env, jobject,
                                                                      jstring name) noexcept {
    const jni::ScopedUtfChars nameChars(env, name);
    if (!nameChars) return nullptr;
    const char* value = std::getenv(nameChars.c_str());
    return value ? env->NewStringUTF(value) : nullptr;
}

// A null value removes the variable. The system library's result is not reported.
JNIEXPORT void JNICALL Java_com_vantry_os_PosixGlue_setEnvironment(JNIEnv* env, jobject,
                                                                   jstring name,
                                                                   jstring value) noexcept {
    const jni::ScopedUtfChars nameChars(env, name);
    if (!nameChars) return;
    if (!value) {
        unsetenv(nameChars.c_str());
        return;
    }
    const jni::ScopedUtfChars valueChars(env, value);
    if (!valueChars) return;
    setenv(nameChars.c_str(), valueChars.c_str(), 1);
}

}  // extern "C"
