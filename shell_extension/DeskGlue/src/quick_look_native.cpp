// A thumbnail of a file saved as a PNG file. The caller learns whether it
// worked only by looking at the destination.
#include <jni.h>

#include "jni_support/java_paths.h"
#include "jni_support/native_boundary.h"
#include "platform/thumbnail.h"

extern "C" JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_quickLook(
    JNIEnv* env, jclass, jstring source, jstring destination, jint width, jint height) noexcept {
    jni::guardInPool("quickLook", [&] {
        const platform::MaybeString from = jni::fromJavaPath(env, source);
        const platform::MaybeString to = jni::fromJavaPath(env, destination);
        if (!from || !to) return;
        const auto image =
            platform::thumbnailImage(*from, static_cast<float>(width), static_cast<float>(height));
        if (!image) return;
        platform::writePng(*image, *to);
    });
}
