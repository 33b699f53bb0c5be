// Test-only natives of com.vantry.test.PolkitProbe: polkit mocked on a private
// system bus, answering every request for a right as the test chooses, and the
// requests it was asked.
#include <jni.h>

#include <memory>
#include <string>

#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "private_bus.h"

namespace {

constexpr char kPolkit[] = "org.freedesktop.PolicyKit1";
constexpr char kAuthorityPath[] = "/org/freedesktop/PolicyKit1/Authority";
constexpr char kAuthority[] = "org.freedesktop.PolicyKit1.Authority";

std::unique_ptr<testing_bus::PrivateBus>& bus() {
    static std::unique_ptr<testing_bus::PrivateBus> instance;
    return instance;
}

std::unique_ptr<testing_bus::BusMock>& polkit() {
    static std::unique_ptr<testing_bus::BusMock> instance;
    return instance;
}

// polkit that answers "granted", "denied" or "dismissed" (not authorized, and
// the detail that the person dismissed the dialog).
std::unique_ptr<testing_bus::BusMock> answering(const std::string& answer) {
    if (answer == "dismissed") {
        auto mock = testing_bus::BusMock::object(*bus(), kPolkit, kAuthorityPath, kAuthority);
        mock->addMethod(kAuthority, "CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})",
                        "ret = (False, False, {'polkit.dismissed': 'true'})");
        return mock;
    }
    auto mock = testing_bus::BusMock::fromTemplate(*bus(), "polkitd", kPolkit, kAuthorityPath);
    if (answer == "granted") {
        mock->call("org.freedesktop.DBus.Mock", "SetAllowed",
                   g_variant_new_parsed("(['org.freedesktop.policykit.exec'],)"));
    }
    return mock;
}

}  // namespace

extern "C" {

// Starts polkit with that answer on a new private system bus; gives the bus's
// "NAME=address" environment entry for the processes that are to ask it.
JNIEXPORT jstring JNICALL Java_com_vantry_test_PolkitProbe_start(JNIEnv* env, jclass,
                                                                 jstring answer) {
    return jni::guard("start", jni::kFailedObject, [&]() -> jstring {
        polkit() = nullptr;
        bus() = nullptr;
        bus() = std::make_unique<testing_bus::PrivateBus>(testing_bus::Kind::system);
        polkit() = answering(platform::toUtf8(jni::fromJavaString(env, answer).value_or(u"")));
        return env->NewStringUTF(bus()->environmentEntry().c_str());
    });
}

// The actions that polkit was asked about, in order, joined by spaces.
JNIEXPORT jstring JNICALL Java_com_vantry_test_PolkitProbe_askedActions(JNIEnv* env, jclass) {
    return jni::guard("askedActions", jni::kFailedObject, [&]() -> jstring {
        std::string actions;
        for (const auto& call : polkit()->calls("CheckAuthorization")) {
            actions += (actions.empty() ? "" : " ") +
                       std::string(g_variant_get_string(call.argument(1).get(), nullptr));
        }
        return env->NewStringUTF(actions.c_str());
    });
}

}  // extern "C"
