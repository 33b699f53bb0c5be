#include "status_notifier_panel.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tray_panel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kMenu = "com.canonical.dbusmenu";
constexpr int kTimeoutMs = 10000;

void describe(GVariant* node, std::size_t depth, std::vector<std::string>& lines) {
    GVariant* children = g_variant_get_child_value(node, 2);
    const gsize count = g_variant_n_children(children);
    for (gsize i = 0; i < count; ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* properties = g_variant_get_child_value(child, 1);
        std::string line(2 * depth, ' ');
        const char* text = nullptr;
        gboolean enabled = TRUE;
        const char* display = nullptr;
        if (g_variant_lookup(properties, "type", "&s", &text) && std::string(text) == "separator") {
            line += "-";
        } else {
            line += "\"";
            if (g_variant_lookup(properties, "label", "&s", &text)) line += text;
            line += "\"";
            if (g_variant_lookup(properties, "enabled", "b", &enabled) && !enabled) line += " disabled";
        }
        if (g_variant_lookup(properties, "children-display", "&s", &display)) line += " >";
        lines.push_back(std::move(line));
        describe(child, depth + 1, lines);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
}

void countLayoutUpdate(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant*, gpointer count) {
    ++*static_cast<unsigned*>(count);
}

}  // namespace

StatusNotifierPanel::StatusNotifierPanel() : signals_(g_main_context_new()) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (!connection_) {
        const std::string message = error->message;
        g_error_free(error);
        g_main_context_unref(signals_);
        throw std::runtime_error("no session bus for the panel: " + message);
    }
    // Signals are delivered to the context that is the thread's default when
    // subscribing; the panel runs it whenever it counts them.
    g_main_context_push_thread_default(signals_);
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, kMenu, "LayoutUpdated", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        countLayoutUpdate, &layoutUpdates_, nullptr);
    g_main_context_pop_thread_default(signals_);
}

StatusNotifierPanel::~StatusNotifierPanel() {
    if (watcher_ > 0) {
        kill(watcher_, SIGTERM);
        waitpid(watcher_, nullptr, 0);
    }
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    while (g_main_context_iteration(signals_, FALSE)) {
    }
    g_main_context_unref(signals_);
}

void StatusNotifierPanel::startWatcher() {
    // A template, so that its methods exist before any call can reach it.
    const char* argv[] = {"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                          STATUS_NOTIFIER_WATCHER_TEMPLATE, nullptr};
    if (posix_spawn(&watcher_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        watcher_ = -1;
        throw std::runtime_error("cannot start python3-dbusmock");
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!hasOwner(kWatcher)) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the watcher mock did not appear");
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<std::string> StatusNotifierPanel::registrations() const {
    std::vector<std::string> names;
    const Variant calls =
        call(kWatcher, kWatcherPath, "org.freedesktop.DBus.Mock", "GetCalls", nullptr, "(a(tsav))");
    if (!calls) return names;
    GVariantIter* iter = nullptr;
    g_variant_get(calls.get(), "(a(tsav))", &iter);
    const char* method = nullptr;
    GVariant* arguments = nullptr;
    while (g_variant_iter_loop(iter, "(t&s@av)", nullptr, &method, &arguments)) {
        if (std::string(method) != "RegisterStatusNotifierItem" || g_variant_n_children(arguments) != 1) {
            continue;
        }
        GVariant* boxed = g_variant_get_child_value(arguments, 0);
        GVariant* name = g_variant_get_variant(boxed);
        if (g_variant_is_of_type(name, G_VARIANT_TYPE_STRING)) {
            names.emplace_back(g_variant_get_string(name, nullptr));
        }
        g_variant_unref(name);
        g_variant_unref(boxed);
    }
    g_variant_iter_free(iter);
    return names;
}

bool StatusNotifierPanel::hasOwner(const std::string& name) const {
    const Variant reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

Variant StatusNotifierPanel::layout(const std::string& item) const {
    const char* const none[] = {nullptr};
    const Variant reply = call(item.c_str(), "/MenuBar", kMenu, "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, none), "(u(ia{sv}av))");
    return reply ? Variant(g_variant_get_child_value(reply.get(), 1)) : nullptr;
}

std::vector<std::string> StatusNotifierPanel::menu(const std::string& item) const {
    std::vector<std::string> lines;
    if (const Variant root = layout(item)) describe(root.get(), 0, lines);
    return lines;
}

int StatusNotifierPanel::idAt(const std::string& item, const std::vector<int>& path) const {
    const Variant root = layout(item);
    if (!root) return -1;
    Variant node(g_variant_ref(root.get()));
    for (const int index : path) {
        const Variant children(g_variant_get_child_value(node.get(), 2));
        if (index < 0 || gsize(index) >= g_variant_n_children(children.get())) return -1;
        const Variant boxed(g_variant_get_child_value(children.get(), gsize(index)));
        node.reset(g_variant_get_variant(boxed.get()));
    }
    gint32 id = -1;
    g_variant_get_child(node.get(), 0, "i", &id);
    return id;
}

bool StatusNotifierPanel::click(const std::string& item, int id) const {
    return call(item.c_str(), "/MenuBar", kMenu, "Event",
                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0U), "()") != nullptr;
}

Variant StatusNotifierPanel::itemProperty(const std::string& item, const char* name) const {
    const Variant reply = call(item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                               "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
    if (!reply) return nullptr;
    const Variant boxed(g_variant_get_child_value(reply.get(), 0));
    return Variant(g_variant_get_variant(boxed.get()));
}

unsigned StatusNotifierPanel::layoutUpdates() {
    while (g_main_context_iteration(signals_, FALSE)) {
    }
    return layoutUpdates_;
}

Variant StatusNotifierPanel::call(const char* destination, const char* path, const char* interface,
                                  const char* method, GVariant* parameters,
                                  const char* replyType) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, destination, path, interface, method, parameters,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs,
        nullptr, &error);
    if (error) g_error_free(error);
    return Variant(reply);
}

}  // namespace tray_panel
