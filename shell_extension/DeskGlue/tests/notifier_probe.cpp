// Test-only natives of com.vantry.test.NotifierProbe: a notification server
// mocked on a private session bus of the JVM's own, which the test reads and
// makes report clicks and closes; and what the notifier holds, which it shares
// with libDeskGlue since both link the same shared library.
#include <jni.h>

#include <string>
#include <vector>

#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "platform/notifier.h"
#include "private_bus.h"

namespace {

using platform::ascii;
using platform::MaybeString;
using platform::String;

std::unique_ptr<testing_bus::PrivateBus>& bus() {
    static std::unique_ptr<testing_bus::PrivateBus> instance;
    return instance;
}

std::unique_ptr<testing_bus::BusMock>& server() {
    static std::unique_ptr<testing_bus::BusMock> instance;
    return instance;
}

std::string printed(const std::shared_ptr<GVariant>& value) {
    gchar* text = g_variant_print(value.get(), FALSE);
    std::string copy = text;
    g_free(text);
    return copy;
}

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

// Starts a notification server of the JVM's own, mocked on a private session
// bus; both live until the JVM ends.
JNIEXPORT void JNICALL Java_com_vantry_test_NotifierProbe_startServer(JNIEnv*, jclass) {
    jni::guard("startServer", [] {
        server() = nullptr;
        bus() = std::make_unique<testing_bus::PrivateBus>(testing_bus::Kind::session);
        server() = testing_bus::BusMock::fromTemplate(*bus(), "notification_daemon",
                                                      "org.freedesktop.Notifications",
                                                      "/org/freedesktop/Notifications");
    });
}

// Each Notify call the server had, in order: application name, summary, body,
// actions, whether it carried the icon, and the expiry.
JNIEXPORT jobjectArray JNICALL Java_com_vantry_test_NotifierProbe_notifyCalls(JNIEnv* env,
                                                                              jclass) {
    return jni::guard("notifyCalls", jni::kFailedObject, [&]() -> jobjectArray {
        std::vector<MaybeString> calls;
        for (const auto& call : server()->calls("Notify")) {
            std::string line;
            for (const size_t index : {0, 3, 4, 5, 7}) {
                line += (line.empty() ? "" : " | ") + printed(call.argument(index));

            }
            GVariant* icon =
                g_variant_lookup_value(call.argument(6).get(), "image-data", nullptr);
            line += icon ? " | icon" : " | no icon";
            if (icon) g_variant_unref(icon);
            calls.push_back(platform::fromUtf8Lenient(line));
        }
        return jni::toJavaStringArray(env, calls);
    });
}

// The server reports the action invoked on the notification with this id.
JNIEXPORT void JNICALL Java_com_vantry_test_NotifierProbe_invoke(JNIEnv* env, jclass, jint id,
                                                                 jstring action) {
    jni::guard("invoke", [&] {
        const auto key = jni::fromJavaString(env, action);
        server()->emitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                             g_variant_new("(us)", static_cast<guint32>(id),
                                           platform::toUtf8(key.value_or(u"")).c_str()));
    });
}

// The server reports an action invoked with values of another type than the
// signal's: a string alone.
JNIEXPORT void JNICALL Java_com_vantry_test_NotifierProbe_invokeMalformed(JNIEnv*, jclass) {
    jni::guard("invokeMalformed", [] {
        server()->emitSignal("org.freedesktop.Notifications", "ActionInvoked", "s",
                             g_variant_new("(s)", "default"));
    });
}

// The server reports the notification with this id closed.
JNIEXPORT void JNICALL Java_com_vantry_test_NotifierProbe_close(JNIEnv*, jclass, jint id) {
    jni::guard("close", [&] {
        server()->emitSignal("org.freedesktop.Notifications", "NotificationClosed", "uu",
                             g_variant_new("(uu)", static_cast<guint32>(id), 2u));
    });
}

JNIEXPORT jint JNICALL Java_com_vantry_test_NotifierProbe_openNotifications(JNIEnv*, jclass) {
    return jni::guard("openNotifications", -1, [] {
        return static_cast<jint>(platform::notifier::snapshot().openNotifications);
    });
}

}  // extern "C"
