// Test-only natives of com.vantry.test.NotifierProbe: the notification
// framework stand-in's model, read and clicked from a JVM test. It shares the
// stand-in's state with libDeskGlue, since both link the same shared library.
#include <jni.h>

#include <string>
#include <vector>

#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "platform/notifier.h"

namespace {

using platform::ascii;
using platform::MaybeString;
using platform::String;

String joined(const std::vector<String>& texts) {
    String all;
    for (const String& text : texts) all += (all.empty() ? u"" : u",") + text;
    return u"[" + all + u"]";
}

}  // namespace

extern "C" {

// "key=value" for every key of the registration, or null when there is none.
JNIEXPORT jobjectArray JNICALL Java_com_vantry_test_NotifierProbe_registration(JNIEnv* env,
                                                                               jclass) {
    return jni::guard("registration", jni::kFailedObject, [&]() -> jobjectArray {
        const auto registration = platform::notifier::snapshot().registration;
        if (!registration) return nullptr;
        return jni::toJavaStringArray(
            env, {u"TicketVersion=" + ascii(std::to_string(registration->ticketVersion)),
                  u"AllNotifications=" + joined(registration->allNotifications),
                  u"DefaultNotifications=" + joined(registration->defaultNotifications),
                  u"ApplicationId=" + registration->applicationId,
                  u"ApplicationName=" + registration->applicationName});
    });
}

// The installed delegate's name, bundle identifier and whether it has an icon.
JNIEXPORT jobjectArray JNICALL Java_com_vantry_test_NotifierProbe_delegate(JNIEnv* env, jclass) {
    return jni::guard("delegate", jni::kFailedObject, [&]() -> jobjectArray {
        const auto model = platform::notifier::snapshot();
        if (!model.hasDelegate) return nullptr;
        return jni::toJavaStringArray(env, {model.applicationName, model.applicationId,
                                            ascii(model.hasIcon ? "icon" : "no icon")});
    });
}

JNIEXPORT jint JNICALL Java_com_vantry_test_NotifierProbe_postedCount(JNIEnv*, jclass) {
    return jni::guard("postedCount", -1, [] {
        return static_cast<jint>(platform::notifier::snapshot().posted.size());
    });
}

// Title, description, name, click context (null elements for no string),
// then priority, stickiness and icon data.
JNIEXPORT jobjectArray JNICALL Java_com_vantry_test_NotifierProbe_posted(JNIEnv* env, jclass,
                                                                         jint index) {
    return jni::guard("posted", jni::kFailedObject, [&]() -> jobjectArray {
        const auto posted = platform::notifier::snapshot().posted;
        if (index < 0 || static_cast<size_t>(index) >= posted.size()) return nullptr;
        const auto& notification = posted[static_cast<size_t>(index)];
        return jni::toJavaStringArray(
            env,
            {notification.title, notification.description, notification.name,
             notification.clickContext, u"priority " + ascii(std::to_string(notification.priority)),
             ascii(notification.sticky ? "sticky" : "not sticky"),
             ascii(notification.iconData ? "icon data" : "no icon data")});
    });
}

JNIEXPORT jboolean JNICALL Java_com_vantry_test_NotifierProbe_click(JNIEnv*, jclass, jint index) {
    return jni::guard("click", jni::kFailedBoolean, [&]() -> jboolean {
        return index >= 0 && platform::notifier::click(static_cast<size_t>(index));
    });
}

}  // extern "C"
