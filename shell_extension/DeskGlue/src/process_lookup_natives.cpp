// Process lookup by name: the name crosses as modified UTF-8.
#include <jni.h>

#include "GetPID.h"
#include "jni_support/native_boundary.h"
#include "jni_support/scoped_string_chars.h"

extern "C" JNIEXPORT jint JNICALL Java_com_vantry_os_DeskGlue_getProcessPIDForName(JNIEnv* env,
                                                                                   jclass,
                                                                                   jstring name) {
    // Both a failure stopped by guard and a name that can't be read as modified UTF-8 return
    // kFailedProcessId, so Java sees a single failure value for either.
    return jni::guard("getProcessPIDForName", jni::kFailedProcessId, [&]() -> jint {
        const jni::ScopedUtfChars chars(env, name);
        if (!chars) return jni::kFailedProcessId;
        // Otherwise the answer is GetPIDForProcessName's own; the lookup tests show it gives -1
        // both when no process has the name and when more than one has it.
        return GetPIDForProcessName(chars.c_str());
    });
}
