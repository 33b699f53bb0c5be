// Test-only natives of com.vantry.test.TrayProbe: the test seam of the status
// bar model, shared with libDeskGlue in the same process. They show what the
// bar holds, choose items as the user would, and drive the main thread.
#include <jni.h>

#include <future>
#include <string>
#include <vector>

#include "jni_support/java_strings.h"
#include "platform/main_thread.h"
#include "platform/status_bar.h"

namespace {

using platform::ascii;
using platform::String;

std::shared_ptr<platform::StatusItem> firstStatusItem() {
    const auto items = platform::StatusBar::system().statusItems();
    return items.empty() ? nullptr : items.front();
}

// One line per item, two spaces of indent per submenu level:
//   tag "title" [key=K] [disabled] [> [auto]]    or    - for a separator
void describe(const platform::Menu& menu, std::size_t depth,
              std::vector<platform::MaybeString>& lines) {
    for (const auto& item : menu.itemArray()) {
        String line(2 * depth, u' ');
        if (item->isSeparatorItem()) {
            line += u"-";
        } else {
            line += ascii(std::to_string(item->tag())) + u" \"" + item->title() + u"\"";
            if (!item->keyEquivalent().empty()) line += u" key=" + item->keyEquivalent();
            if (!item->isEnabled()) line += u" disabled";
        }
        const auto submenu = item->submenu();
        if (submenu) line += submenu->autoenablesItems() ? u" > auto" : u" >";
        lines.push_back(std::move(line));
        if (submenu) describe(*submenu, depth + 1, lines);
    }
}

// Runs the work on the main thread and waits for it.
template <typename Work>
void onMainThread(Work work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    platform::MainThread::post([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_vantry_test_TrayProbe_statusItemCount(JNIEnv*, jclass) {
    return static_cast<jint>(platform::StatusBar::system().statusItems().size());
}

JNIEXPORT jstring JNICALL Java_com_vantry_test_TrayProbe_statusItem(JNIEnv* env, jclass) {
    const auto item = firstStatusItem();
    if (!item) return nullptr;
    const auto menu = item->menu();
    std::string text = "length=" + std::to_string(item->length()) +
                       " highlight=" + (item->highlightMode() ? "on" : "off") + " menu=" +
                       (!menu                      ? "none"
                        : menu->autoenablesItems() ? "auto"
                                                   : "manual");
    return jni::toJavaString(env, ascii(text));
}

JNIEXPORT jobjectArray JNICALL Java_com_vantry_test_TrayProbe_menu(JNIEnv* env, jclass) {
    const auto item = firstStatusItem();
    if (!item || !item->menu()) return nullptr;
    std::vector<platform::MaybeString> lines;
    describe(*item->menu(), 0, lines);
    return jni::toJavaStringArray(env, lines);
}

JNIEXPORT jstring JNICALL Java_com_vantry_test_TrayProbe_toolTip(JNIEnv* env, jclass) {
    const auto item = firstStatusItem();
    return item ? jni::toJavaStringOrNull(env, item->toolTip()) : nullptr;
}

JNIEXPORT jintArray JNICALL Java_com_vantry_test_TrayProbe_imageSize(JNIEnv* env, jclass) {
    const auto item = firstStatusItem();
    const auto image = item ? item->image() : nullptr;
    if (!image) return nullptr;
    jintArray size = env->NewIntArray(2);
    if (!size) return nullptr;
    const jint values[] = {image->width(), image->height()};
    env->SetIntArrayRegion(size, 0, 2, values);
    return size;
}

JNIEXPORT void JNICALL Java_com_vantry_test_TrayProbe_setViews(JNIEnv* env, jclass,
                                                               jdoubleArray origins) {
    const auto item = firstStatusItem();
    if (!item) return;
    const jsize length = env->GetArrayLength(origins);
    std::vector<jdouble> values(static_cast<std::size_t>(length));
    env->GetDoubleArrayRegion(origins, 0, length, values.data());
    // Pairs from the item's own view outwards, so build from the outermost in.
    std::shared_ptr<const platform::View> view;
    for (jsize i = length - 2; i >= 0; i -= 2) {
        auto inner = std::make_shared<platform::View>();
        inner->x = values[static_cast<std::size_t>(i)];
        inner->y = values[static_cast<std::size_t>(i) + 1];
        inner->superview = std::move(view);
        view = std::move(inner);
    }
    item->setView(std::move(view));
}

// The item reached from the top menu through the indexes, each into the
// submenu of the one before; the user chooses it.
JNIEXPORT jboolean JNICALL Java_com_vantry_test_TrayProbe_choose(JNIEnv* env, jclass,
                                                                 jintArray path) {
    const auto statusItem = firstStatusItem();
    if (!statusItem) return JNI_FALSE;
    const jsize length = env->GetArrayLength(path);
    std::vector<jint> indexes(static_cast<std::size_t>(length));
    env->GetIntArrayRegion(path, 0, length, indexes.data());
    auto menu = statusItem->menu();
    std::shared_ptr<platform::MenuItem> item;
    for (const jint index : indexes) {
        item = menu ? menu->itemAtIndex(index) : nullptr;
        if (!item) return JNI_FALSE;
        menu = item->submenu();
    }
    return platform::StatusBar::system().choose(item) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_vantry_test_TrayProbe_isMainThread(JNIEnv*, jclass) {
    return platform::MainThread::isCurrent() ? JNI_TRUE : JNI_FALSE;
}

// Returns once everything posted to the main thread before has run.
JNIEXPORT void JNICALL Java_com_vantry_test_TrayProbe_awaitMainThread(JNIEnv*, jclass) {
    onMainThread([] {});
}

JNIEXPORT jboolean JNICALL Java_com_vantry_test_TrayProbe_attachMainThread(JNIEnv* env, jclass) {
    JavaVM* jvm = nullptr;
    if (env->GetJavaVM(&jvm) != JNI_OK) return JNI_FALSE;
    bool attached = false;
    onMainThread([&] {
        JNIEnv* mainEnv = nullptr;
        attached =
            jvm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&mainEnv), nullptr) == JNI_OK;
    });
    return attached ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_vantry_test_TrayProbe_detachMainThread(JNIEnv* env, jclass) {
    JavaVM* jvm = nullptr;
    if (env->GetJavaVM(&jvm) != JNI_OK) return;
    onMainThread([&] { jvm->DetachCurrentThread(); });
}

}  // extern "C"
