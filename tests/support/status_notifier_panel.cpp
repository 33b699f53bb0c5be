/*
 * Plays the desktop panel for status-bar tests over the bus's test connection: a dbusmock watcher
 * records item registrations, and one private helper makes every synchronous call that reads an
 * item's dbusmenu layout and properties or clicks its nodes. Signals on that connection are
 * counted by member name, but only while the private main context is iterated, as signalCount and
 * the destructor do. setHostRegistered needs startWatcher first.
 */
#include "status_notifier_panel.h"


namespace tray_panel {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kMenu = "com.canonical.dbusmenu";
constexpr int kTimeoutMs = 10000;

// Emits the node's children depth first; field 2 of a node "(ia{sv}av)" holds them, each boxed in
// a variant. At depth 1, a child labelled Open, disabled and with children-display set gives two
// spaces then "Open" disabled >. The "&s" strings borrow from properties, so each line is built
// before the unrefs.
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

// Runs for every signal matched; operator[] starts an unseen name at zero.
void countSignal(GDBusConnection*, const char*, const char*, const char*, const char* name,
                 GVariant*, gpointer counts) {
    ++(*static_cast<std::map<std::string, unsigned>*>(counts))[name];
}

}  // namespace

StatusNotifierPanel::StatusNotifierPanel(const testing_bus::PrivateBus& bus)
    : bus_(bus), signals_(g_main_context_new()) {
    // Signals are delivered to the context that is the thread's default when
    // subscribing; the panel runs it whenever it counts them.
    g_main_context_push_thread_default(signals_);
    // The all-null filters match every signal on the connection, whatever its sender, path or
    // interface.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.connection(), nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        countSignal, &signalCounts_, nullptr);
    g_main_context_pop_thread_default(signals_);
}

StatusNotifierPanel::~StatusNotifierPanel() {
    watcher_.reset();
    g_dbus_connection_signal_unsubscribe(bus_.connection(), subscription_);
    // Dispatches whatever the subscription already queued on the private context before the
    // context is released.
    while (g_main_context_iteration(signals_, FALSE)) {
    }
    g_main_context_unref(signals_);
}

void StatusNotifierPanel::startWatcher() {
    watcher_ = testing_bus::BusMock::fromTemplate(bus_, STATUS_NOTIFIER_WATCHER_TEMPLATE, kWatcher,
                                                  kWatcherPath);
}

void StatusNotifierPanel::setHostRegistered(bool registered) {
    // The property is set before the signal goes out, so a listener that reads it on the signal
    // sees the new value.
    watcher_->call("org.freedesktop.DBus.Properties", "Set",
                   g_variant_new("(ssv)", kWatcher, "IsStatusNotifierHostRegistered",
                                 g_variant_new_boolean(registered)));
    watcher_->emitSignal(kWatcher,
                         registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
                         "", g_variant_new("()"));
}

std::vector<std::string> StatusNotifierPanel::registrations() const {
    std::vector<std::string> names;
    if (!watcher_) return names;
    // Each recorded call's arguments are an av, whose first value, unboxed, is the string the item
    // registered with.
    for (const auto& call : watcher_->calls("RegisterStatusNotifierItem")) {
        const Variant boxed(g_variant_get_child_value(call.arguments.get(), 0));
        const Variant name(g_variant_get_variant(boxed.get()));
        names.emplace_back(g_variant_get_string(name.get(), nullptr));
    }
    return names;
}

Variant StatusNotifierPanel::layout(const std::string& item) const {
    const char* const none[] = {nullptr};
    // Asks for the tree under node 0 at unlimited depth with an empty property list, which
    // dbusmenu takes as every property; reply field 1, after the revision, is the root.
    const Variant reply = call(item.c_str(), "/MenuBar", kMenu, "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, none), "(u(ia{sv}av))");
    return reply ? Variant(g_variant_get_child_value(reply.get(), 1)) : nullptr;
}

std::vector<std::string> StatusNotifierPanel::menu(const std::string& item) const {
    std::vector<std::string> lines;
    // The root gives no line of its own; its children are at depth 0.
    if (const Variant root = layout(item)) describe(root.get(), 0, lines);
    return lines;
}

int StatusNotifierPanel::idAt(const std::string& item, const std::vector<int>& path) const {
    const Variant root = layout(item);
    if (!root) return -1;
    // The extra reference lets node be reset without freeing root. The path {1, 0} leads to the
    // root's second child, then its first child; an empty path gives the root's id.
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
    // Sends int32 0 as data and 0 as timestamp; an empty reply means the item accepted it.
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

Variant StatusNotifierPanel::callMenu(const std::string& item, const char* method,
                                      GVariant* parameters, const char* replyType) const {
    return call(item.c_str(), "/MenuBar", kMenu, method, parameters, replyType);
}

unsigned StatusNotifierPanel::signalCount(const std::string& name) {
    // Drains pending dispatches so signals received so far are counted; an unknown name gets a
    // zero entry.
    while (g_main_context_iteration(signals_, FALSE)) {
    }
    return signalCounts_[name];
}

Variant StatusNotifierPanel::call(const char* destination, const char* path, const char* interface,
                                  const char* method, GVariant* parameters,
                                  const char* replyType) const {
    GError* error = nullptr;
    // NO_AUTO_START makes calls to an unowned name fail rather than start a service; a reply not
    // of replyType also fails, and every error is dropped, leaving only a null result.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.connection(), destination, path, interface, method, parameters,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs,
        nullptr, &error);
    if (error) g_error_free(error);
    return Variant(reply);
}

}  // namespace tray_panel
