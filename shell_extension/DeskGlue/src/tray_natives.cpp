// The status-bar natives of com.vantry.os.DeskGlue. Each works on the tray
// from instance() (trayDispose aside) and stops every exception at its
// boundary: a refused insertion, say, simply inserts nothing.
#include <jni.h>

#include "JorvTray.h"
#include "jni_support/java_paths.h"
#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "jni_support/scoped_local_ref.h"
#include "platform/log.h"

using deskglue::JorvTray;
using jni::fromJavaString;

extern "C" {

// The virtual machine is handed to JorvTray before instance() runs. When GetJavaVM fails, the
// failure is only logged and the tray is still made, just without setJVM.
JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_trayCreate(JNIEnv* env, jobject) {
    jni::guardInPool("trayCreate", [&] {
        JavaVM* jvm = nullptr;
        if (env->GetJavaVM(&jvm) != JNI_OK) {
            platform::log("Cannot get java vm");
        } else {
            JorvTray::setJVM(jvm);
        }
        JorvTray::instance();
    });
}

// This is the one native here under guard rather than guardInPool. It calls the static dispose
// directly instead of going through instance().
JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_trayDispose(JNIEnv*, jobject) {
    jni::guard("trayDispose", [] { JorvTray::dispose(); });
}

JNIEXPORT jintArray JNICALL Java_com_vantry_os_DeskGlue_trayGetLocation(JNIEnv* env, jobject) {
    return jni::guardInPool("trayGetLocation", jni::kFailedObject, [&]() -> jintArray {
        // The Java array is made before the tray is asked anything, so a failed allocation returns
        // kFailedObject at once. ScopedLocalRef holds the reference until release() hands it to
        // the caller.
        jni::ScopedLocalRef<jintArray> array(env, env->NewIntArray(2));
        if (!array) return jni::kFailedObject;
        // location() yields a pair taken apart by structured binding; x goes to element 0 and y to
        // element 1 of the returned array.
        const auto [x, y] = JorvTray::instance()->location();
        const jint location[] = {x, y};
        env->SetIntArrayRegion(array.get(), 0, 2, location);
        return array.release();
    });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_traySetMenuItemTitle(JNIEnv* env, jobject,
                                                                        jint tag, jstring title) {
    jni::guardInPool("traySetMenuItemTitle", [&] {
        // A tag that names no item makes the call do nothing. The converted title goes to setTitle
        // as the MaybeString that fromJavaString gives.
        if (const auto item = JorvTray::instance()->itemWithTag(tag)) {
            item->setTitle(fromJavaString(env, title));
        }
    });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_traySetToolTipText(JNIEnv* env, jobject,
                                                                      jstring text) {
    jni::guardInPool("traySetToolTipText", [&] {
        // There is no check on statusItem() here, unlike the item lookups in the natives around
        // it.
        JorvTray::instance()->statusItem()->setToolTip(fromJavaString(env, text));
    });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_traySetImage(JNIEnv* env, jobject,
                                                                jstring imagePath) {
    jni::guardInPool("traySetImage", [&] {
        // The path is converted with fromJavaPath rather than fromJavaString. The result is passed
        // on as a MaybeString even when it is empty, so a failed conversion still reaches
        // setImagePath.
        JorvTray::instance()->setImagePath(jni::fromJavaPath(env, imagePath));
    });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_traySetEnabled(JNIEnv*, jobject, jint tag,
                                                                  jboolean enabled) {
    jni::guardInPool("traySetEnabled", [&] {
        if (const auto item = JorvTray::instance()->itemWithTag(tag)) {
            // Any jboolean other than JNI_FALSE counts as enabled, so a value of 2 enables too.
            item->setEnabled(enabled != JNI_FALSE);
        }
    });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_trayAddSeparator(JNIEnv*, jobject,
                                                                    jint position) {
    // The position from Java is passed through unchanged; this native does no range check on it.
    jni::guardInPool("trayAddSeparator", [&] { JorvTray::instance()->addSeparator(position); });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_trayRemoveAllItems(JNIEnv*, jobject) {
    jni::guardInPool("trayRemoveAllItems", [] { JorvTray::instance()->removeAllItems(); });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_trayClearSubMenu(JNIEnv*, jobject, jint tag) {
    // Clearing and creating a submenu both work on the item named by the tag. trayAddMenuItem
    // needs trayCreateSubMenu to have run for a parent before that parent takes items.
    jni::guardInPool("trayClearSubMenu", [&] { JorvTray::instance()->clearSubMenu(tag); });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_trayCreateSubMenu(JNIEnv*, jobject, jint tag) {
    jni::guardInPool("trayCreateSubMenu", [&] { JorvTray::instance()->createSubMenu(tag); });
}

JNIEXPORT void JNICALL Java_com_vantry_os_DeskGlue_trayAddMenuItem(JNIEnv* env, jobject,
                                                                   jint parentTag, jint tag,
                                                                   jstring title,
                                                                   jstring keyEquivalent,
                                                                   jint position) {
    jni::guardInPool("trayAddMenuItem", [&] {
        const auto tray = JorvTray::instance();
        const auto menu = tray->menuForParent(parentTag);
        // A parent needs a submenu from trayCreateSubMenu before it takes items.
        if (!menu) return;
        const auto key = fromJavaString(env, keyEquivalent);
        const auto text = fromJavaString(env, title);
        // addMenuItem gets the parent's menu, the new tag, the title, the key equivalent and the
        // position exactly as Java gave them. Both strings are converted only after the parent has
        // been found.
        tray->addMenuItem(*menu, tag, text, key, position);
    });
}

}  // extern "C"
