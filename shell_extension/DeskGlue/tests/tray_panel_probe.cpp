// Test-only natives of com.vantry.test.TrayPanel: a desktop panel on the
// test's session bus that reads libDeskGlue's status-bar item and menu and
// clicks its items, over the bus only.
#include <jni.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "jni_support/java_strings.h"
#include "platform/log.h"
#include "status_notifier_panel.h"

namespace {

using tray_panel::StatusNotifierPanel;

// The test's session bus and its panel, for the rest of the JVM's life.
std::unique_ptr<testing_bus::PrivateBus> gBus;
// Declared after gBus, so at exit gPanel is destroyed first, before the bus it was built on.
std::unique_ptr<StatusNotifierPanel> gPanel;

// No null check: every native other than startBus needs startBus to have succeeded first.
StatusNotifierPanel& panel() { return *gPanel; }

// A null Java string or a failed conversion gives an empty string instead of an error.
std::string utf8(JNIEnv* env, jstring text) {
    const auto converted = jni::fromJavaString(env, text);
    return converted ? platform::toUtf8(*converted) : std::string();
}

jobjectArray strings(JNIEnv* env, const std::vector<std::string>& lines) {
    std::vector<platform::MaybeString> converted;
    for (const auto& line : lines) converted.push_back(platform::fromUtf8Lenient(line));
    return jni::toJavaStringArray(env, converted);
}

}  // namespace

extern "C" {

// On failure the exception is logged and false returned, so Java gets a result rather than a
// thrown error.
JNIEXPORT jboolean JNICALL Java_com_vantry_test_TrayPanel_startBus(JNIEnv*, jclass) {
    try {
        gBus = std::make_unique<testing_bus::PrivateBus>(testing_bus::Kind::session);
        gPanel = std::make_unique<StatusNotifierPanel>(*gBus);
        return JNI_TRUE;
    } catch (const std::exception& error) {
        platform::log(error.what());
        return JNI_FALSE;
    }
}

JNIEXPORT jboolean JNICALL Java_com_vantry_test_TrayPanel_startWatcher(JNIEnv*, jclass) {
    try {
        panel().startWatcher();
        return JNI_TRUE;
    } catch (const std::exception& error) {
        platform::log(error.what());
        return JNI_FALSE;
    }
}

JNIEXPORT jobjectArray JNICALL Java_com_vantry_test_TrayPanel_registrations(JNIEnv* env, jclass) {
    return strings(env, panel().registrations());
}

// Dereferences gBus directly, so startBus must have run.
JNIEXPORT jboolean JNICALL Java_com_vantry_test_TrayPanel_hasOwner(JNIEnv* env, jclass, jstring name) {
    return gBus->hasOwner(utf8(env, name)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobjectArray JNICALL Java_com_vantry_test_TrayPanel_menu(JNIEnv* env, jclass, jstring item) {
    return strings(env, panel().menu(utf8(env, item)));
}

// The Java ints are copied out and turned into a vector of int for idAt.
JNIEXPORT jint JNICALL Java_com_vantry_test_TrayPanel_idAt(JNIEnv* env, jclass, jstring item,
                                                           jintArray path) {
    const jsize length = env->GetArrayLength(path);
    std::vector<jint> indexes(static_cast<std::size_t>(length));
    env->GetIntArrayRegion(path, 0, length, indexes.data());
    return panel().idAt(utf8(env, item), std::vector<int>(indexes.begin(), indexes.end()));
}

JNIEXPORT jboolean JNICALL Java_com_vantry_test_TrayPanel_click(JNIEnv* env, jclass, jstring item,
                                                                jint id) {
    return panel().click(utf8(env, item), id) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_com_vantry_test_TrayPanel_toolTip(JNIEnv* env, jclass, jstring item) {
    const auto toolTip = panel().itemProperty(utf8(env, item), "ToolTip");
    // A missing ToolTip property gives null to Java.
    if (!toolTip) return nullptr;
    const char* text = nullptr;
    // In the StatusNotifierItem tool-tip layout the third member is the title; the nullptr targets
    // skip the icon name, pixmaps and description.
    g_variant_get(toolTip.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &text, nullptr);
    return jni::toJavaString(env, platform::fromUtf8Lenient(text));
}

// Returns width, height, byte count, then at most four leading bytes; a 16x16 pixmap of 4-byte
// pixels gives 16, 16, 1024 and its first four bytes.
JNIEXPORT jintArray JNICALL Java_com_vantry_test_TrayPanel_icon(JNIEnv* env, jclass, jstring item) {
    const auto pixmaps = panel().itemProperty(utf8(env, item), "IconPixmap");
    // No property, or an empty pixmap array, gives null.
    if (!pixmaps || g_variant_n_children(pixmaps.get()) == 0) return nullptr;
    const tray_panel::Variant first(g_variant_get_child_value(pixmaps.get(), 0));
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    // The @ay target receives a new reference, which is why it is released further down.
    g_variant_get(first.get(), "(ii@ay)", &width, &height, &bytes);
    gsize size = 0;
    const auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
    std::vector<jint> values = {width, height, static_cast<jint>(size)};
    for (gsize i = 0; i < size && i < 4; ++i) values.push_back(data[i]);
    g_variant_unref(bytes);
    jintArray result = env->NewIntArray(static_cast<jsize>(values.size()));
    // If the array cannot be allocated, null is returned without filling anything.
    if (result) env->SetIntArrayRegion(result, 0, static_cast<jsize>(values.size()), values.data());
    return result;
}

// Counts the LayoutUpdated signals the panel has received.
JNIEXPORT jint JNICALL Java_com_vantry_test_TrayPanel_layoutUpdates(JNIEnv*, jclass) {
    return static_cast<jint>(panel().signalCount("LayoutUpdated"));
}

}  // extern "C"
