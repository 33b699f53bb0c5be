// AppleScript runs, one at a time in the whole process.
#include <jni.h>

#include <mutex>

#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "platform/apple_script.h"
#include "platform/exception.h"
#include "platform/log.h"

namespace {

std::mutex appleScriptLock;

}  // namespace

extern "C" JNIEXPORT void JNICALL
Java_com_vantry_os_DeskGlue_executeAppleScript(JNIEnv* env, jclass, jstring source) noexcept {
    jni::guardInPool("executeAppleScript", [&] {
        // No source (or none yet, when its conversion raised) shows as "(null)".
        platform::MaybeString text;
        try {
            text = jni::fromJavaString(env, source);
            const std::lock_guard lock(appleScriptLock);
            // Compile and run errors are the script's own business.
            platform::AppleScript(text).execute();
        } catch (const platform::Exception& error) {
            const platform::String shown = text ? *text : platform::ascii("(null)");
            platform::log(platform::ascii("Exception caught while executing:") + shown + u"\n" +
                          platform::fromUtf8Lenient(error.what()));
        }
    });
}
