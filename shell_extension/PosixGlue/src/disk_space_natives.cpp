// Size and free space of the file system that holds a path.
#include <jni.h>
#include <sys/statfs.h>

#include <cstdint>
#include <limits>

#include "jni_support/java_paths.h"

namespace {

// Linux counts f_blocks and f_bavail in units of f_frsize, its fundamental
// block size.
template <typename Count>
jlong bytes(JNIEnv* env, jstring path, Count statfs::*count) {
    const jni::ScopedUtfPath pathChars(env, path);
    if (!pathChars) return 0;
    struct statfs info {};
    if (statfs(pathChars.c_str(), &info) != 0) return 0;
    // Signed 64-bit, as Java reads it; no real file system reaches the limit.
    std::int64_t product = 0;
    if (__builtin_mul_overflow(info.*count, info.f_frsize, &product)) {
        return std::numeric_limits<jlong>::max();
    }
    return product;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_vantry_os_PosixGlue_getTotalDiskSpace(JNIEnv* env, jobject,
                                                                       jstring path) noexcept {
    return bytes(env, path, &statfs::f_blocks);
}

// Blocks available to a user without superuser rights.
JNIEXPORT jlong JNICALL Java_com_vantry_os_PosixGlue_getFreeDiskSpace(JNIEnv* env, jobject,
                                                                      jstring path) noexcept {
    return bytes(env, path, &statfs::f_bavail);
}

}  // extern "C"
