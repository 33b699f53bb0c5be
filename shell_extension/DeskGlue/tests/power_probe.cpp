// Test-only natives of com.vantry.test.PowerProbe: the power assertions and
// activity reports that the process's power registry holds, logind mocked on
// a private system bus of the JVM's own, with the inhibitor locks it holds,
// and GNOME's screen saver mocked on a private session bus, with the
// activity reported to it.
#include <jni.h>

#include <memory>
#include <string>

#include "platform/power.h"
#include "private_bus.h"

namespace {

std::unique_ptr<testing_bus::PrivateBus>& bus() {
    static std::unique_ptr<testing_bus::PrivateBus> instance;
    return instance;
}

std::unique_ptr<testing_bus::BusMock>& logind() {
    static std::unique_ptr<testing_bus::BusMock> instance;
    return instance;
}

std::unique_ptr<testing_bus::PrivateBus>& sessionBus() {
    static std::unique_ptr<testing_bus::PrivateBus> instance;
    return instance;
}

std::unique_ptr<testing_bus::BusMock>& screenSaver() {
    static std::unique_ptr<testing_bus::BusMock> instance;
    return instance;
}

}  // namespace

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

// Starts logind's mock on a private system bus; both live until the JVM ends.
JNIEXPORT void JNICALL Java_com_vantry_test_PowerProbe_startLogind(JNIEnv*, jclass) {
    bus() = std::make_unique<testing_bus::PrivateBus>(testing_bus::Kind::system);
    logind() = testing_bus::BusMock::fromTemplate(*bus(), "logind", "org.freedesktop.login1",
                                                  "/org/freedesktop/login1");
}

// One "what mode" line per inhibitor lock that logind holds.
JNIEXPORT jstring JNICALL Java_com_vantry_test_PowerProbe_inhibitors(JNIEnv* env, jclass) {
    const auto reply = logind()->call("org.freedesktop.login1.Manager", "ListInhibitors", nullptr);
    std::string lines;
    GVariantIter* list = nullptr;
    g_variant_get(reply.get(), "(a(ssssuu))", &list);
    const gchar *what, *who, *why, *mode;
    guint32 uid, pid;
    while (g_variant_iter_next(list, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
        lines += std::string(what) + " " + mode + "\n";
    }
    g_variant_iter_free(list);
    return env->NewStringUTF(lines.c_str());
}

// Starts the screen saver's mock on a private session bus; both live until the JVM ends.
JNIEXPORT void JNICALL Java_com_vantry_test_PowerProbe_startScreenSaver(JNIEnv*, jclass) {
    sessionBus() = std::make_unique<testing_bus::PrivateBus>(testing_bus::Kind::session);
    screenSaver() = testing_bus::BusMock::fromTemplate(
        *sessionBus(), "gnome_screensaver", "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
}

// How often the screen saver was told of activity.
JNIEXPORT jint JNICALL Java_com_vantry_test_PowerProbe_screenSaverReports(JNIEnv*, jclass) {
    return static_cast<jint>(screenSaver()->calls("SimulateUserActivity").size());
}

}  // extern "C"
