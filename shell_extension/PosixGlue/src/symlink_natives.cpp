// Symbolic links: read, test, delete and create.
#include <jni.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "jni_support/java_paths.h"

namespace {

constexpr size_t kTargetLimit = 4096;
using TargetBuffer = std::array<char, kTargetLimit + 1>;

bool isLink(const char* path) {
    struct stat status {};
    return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

extern "C" {

// A target longer than the limit comes back cut to its first 4096 bytes.
JNIEXPORT jstring JNICALL Java_com_vantry_os_PosixGlue_resolveSymlink(JNIEnv* env, jobject,
                                                                      jstring path) noexcept {
    const jni::ScopedUtfPath pathChars(env, path);
    if (!pathChars) return nullptr;
    TargetBuffer target;
    const ssize_t length = readlink(pathChars.c_str(), target.data(), kTargetLimit);
    if (length < 0) return nullptr;
    target[static_cast<size_t>(length)] = '\0';
    return env->NewStringUTF(target.data());
}

// A link counts whether or not its target exists.
JNIEXPORT jboolean JNICALL Java_com_vantry_os_PosixGlue_isSymlink(JNIEnv* env, jobject,
                                                                  jstring path) noexcept {
    const jni::ScopedUtfPath pathChars(env, path);
    return pathChars && isLink(pathChars.c_str()) ? JNI_TRUE : JNI_FALSE;
}

// Anything else at the path (a file, a directory, nothing) is left untouched.
JNIEXPORT jboolean JNICALL Java_com_vantry_os_PosixGlue_deleteSymlink(JNIEnv* env, jobject,
                                                                      jstring path) noexcept {
    const jni::ScopedUtfPath pathChars(env, path);
    if (!pathChars || !isLink(pathChars.c_str())) return JNI_FALSE;
    return unlink(pathChars.c_str()) == 0 ? JNI_TRUE : JNI_FALSE;
}

// replace asks to replace an existing link: without one at the link path
// nothing is created. A file or directory there is never removed.
JNIEXPORT jboolean JNICALL Java_com_vantry_os_PosixGlue_createSymlink(JNIEnv* env, jobject,
                                                                      jstring target,
                                                                      jstring linkPath,
                                                                      jboolean replace) noexcept {
    const jni::ScopedUtfPath targetChars(env, target);
    if (!targetChars) return JNI_FALSE;
    const jni::ScopedUtfPath linkChars(env, linkPath);
    if (!linkChars) return JNI_FALSE;

    // readlink succeeds for a link, dangling or not, and for nothing else.
    TargetBuffer unused;
    const bool linkFound = readlink(linkChars.c_str(), unused.data(), kTargetLimit) >= 0;
    if (linkFound != static_cast<bool>(replace)) return JNI_FALSE;
    if (linkFound && unlink(linkChars.c_str()) != 0) return JNI_FALSE;
    return symlink(targetChars.c_str(), linkChars.c_str()) == 0 ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
