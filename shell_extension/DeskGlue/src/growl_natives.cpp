// Desktop notifications: registration with the notification framework and
// posting, for com.vantry.os.DeskGlue.
#include <jni.h>

#include "growl_names.h"
#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "platform/process_name.h"
#include "vantry_growl.h"

extern "C" {

// Registers under the application name, then renames the process to that name.
JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_registerWithGrowl(JNIEnv* env, jclass,
                                                                     jstring applicationName) {
    jni::guardInPool("registerWithGrowl", [&] {
        const platform::MaybeString name = jni::fromJavaString(env, applicationName);
        // A null Java string registers under the text "(null)".
        deskglue::VantryGrowl::registerWithGrowl(deskglue::applicationNameText(name));
        // Whatever the registration did; a process keeps its name when given none.
        if (name) platform::setProcessName(*name);
    });
}

// Each Java string is converted on its own, and a null one stays an absent value.
JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_notifyUser(JNIEnv* env, jclass, jstring title,
                                                              jstring description,
                                                              jstring callbackUrl,
                                                              jstring applicationName) {
    jni::guardInPool("notifyUser", [&] {
        const platform::MaybeString titleText = jni::fromJavaString(env, title);
        const platform::MaybeString descriptionText = jni::fromJavaString(env, description);
        const platform::MaybeString url = jni::fromJavaString(env, callbackUrl);
        const platform::MaybeString name = jni::fromJavaString(env, applicationName);
        // Only the application name is replaced by "(null)" when absent. The title, description
        // and callback URL pass on as they are, whether present or absent.
        deskglue::VantryGrowl::notify(titleText, descriptionText, url,
                                      deskglue::applicationNameText(name));
    });
}

}  // extern "C"
