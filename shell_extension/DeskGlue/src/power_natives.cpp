// Idle-sleep prevention: each native reaches the one JorvPower.
#include <jni.h>

#include "JorvPower.h"
#include "jni_support/native_boundary.h"

extern "C" {

// Each of these three natives runs under jni::guard and reaches the one object from
// JorvPower::sharedPower(), so a block from one Java thread and an unblock from another act on the
// same state.
JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_updateActivity(JNIEnv*, jclass) {
    jni::guard("updateActivity", [] { JorvPower::sharedPower().updateActivity(); });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_blockIdleSleep(JNIEnv*, jclass) {
    jni::guard("blockIdleSleep", [] { JorvPower::sharedPower().blockIdleSleep(); });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_unblockIdleSleep(JNIEnv*, jclass) {
    jni::guard("unblockIdleSleep", [] { JorvPower::sharedPower().unblockIdleSleep(); });
}

}  // extern "C"
