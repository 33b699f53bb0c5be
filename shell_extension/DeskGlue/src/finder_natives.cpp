// File-manager services: show a file, move a file to the trash, tell the
// desktop that a path changed.
#include <jni.h>

#include "jni_support/java_paths.h"
#include "jni_support/native_boundary.h"
#include "platform/workspace.h"

extern "C" {

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_revealFile(JNIEnv* env, jclass,
                                                              jstring path) noexcept {
    jni::guardInPool("revealFile", [&] {
        // The file manager's answer tells the server nothing it could act on.
        platform::workspace::selectFile(jni::fromJavaPath(env, path), platform::String());
    });
}

JNIEXPORT jboolean JNICALL Java_com_vantry_os_DeskGlue_recycle(JNIEnv* env, jclass,
                                                               jstring directory,
                                                               jstring name) noexcept {
    return jni::guardInPool("recycle", jni::kFailedBoolean, [&]() -> jboolean {
        const platform::MaybeString file = jni::fromJavaPath(env, name);
        if (!file) return JNI_FALSE;
        return platform::workspace::recycle(jni::fromJavaPath(env, directory), {*file});
    });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_refreshFile(JNIEnv* env, jclass,
                                                               jstring path) noexcept {
    jni::guardInPool("refreshFile", [&] {
        const platform::MaybeString changed = jni::fromJavaPath(env, path);
        if (!changed) return;
        try {
            platform::workspace::noteFileSystemChanged(*changed);
        } catch (const platform::Exception&) {
            // A notice that could not be given changes nothing for the caller.
        }
    });
}

}  // extern "C"
