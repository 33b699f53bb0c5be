// Test-only natives of com.vantry.test.PowerProbe: the power assertions and
// activity reports that the process's power registry holds.
#include <jni.h>

#include <string>

#include "platform/power.h"

extern "C" {

// One "id type level" line per assertion held, in id order.
JNIEXPORT jstring JNICALL Java_com_vantry_test_PowerProbe_heldAssertions(JNIEnv* env, jclass) {
    std::string lines;
    for (const auto& assertion : platform::power::heldAssertions()) {
        lines += std::to_string(assertion.id) + " " + assertion.type + " " +
                 std::to_string(assertion.level) + "\n";
    }
    return env->NewStringUTF(lines.c_str());
}

JNIEXPORT jlong JNICALL Java_com_vantry_test_PowerProbe_activityReports(JNIEnv*, jclass,
                                                                        jint kind) {
    return static_cast<jlong>(platform::power::activityReports(kind));
}

}  // extern "C"
