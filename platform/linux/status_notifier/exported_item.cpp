/*
 * Puts one status item on the session bus and keeps the panels that show it up to date. start()
 * looks up the session bus address and opens a private connection without waiting; connected()
 * passes it to serve(), which registers the item object, creates the DbusMenu and requests the
 * item's bus name. Once the name is held, nameAcquired() watches for the watcher and subscribes to
 * its signals. Each time the watcher appears the item registers again, and a successful
 * registration or a host signal asks whether a host is registered; that answer gates menu events.
 * Every asynchronous call carries a heap-allocated weak token, so a reply that comes after the
 * item is destroyed is dropped.
 */
#include "exported_item.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

#include "dbus/bus.h"
#include "icon_pixmap.h"
#include "introspection.h"
#include "tray_export.h"

namespace platform::detail {
namespace {

// The object path of the item itself; the Menu property points panels at DbusMenu::kPath for the
// menu.
constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kInterface = "org.kde.StatusNotifierItem";
// Used as the watcher's bus name, as its interface name, as the sender and interface that the
// signal subscription matches, and as the destination of registration calls.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// Panels draw icons of a few dozen pixels; a larger image is scaled down
// once rather than sent whole in every reply.
constexpr int kMaxIconSide = 256;

// Parsed once by interfaceInfo(). A property read that property() does not answer fails with
// UnknownProperty.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed on first use and kept for the life of the process, then shared by the registration of
// every ExportedItem; C++ makes this static initialisation thread-safe.
GDBusInterfaceInfo* interfaceInfo() {
    static GDBusInterfaceInfo* const info = parseInterface(kIntrospection);
    return info;
}

// What keeps the items from the desktop is said once, not for every item
// that meets the same missing bus or panel, until an item reaches a panel.
dbus::MissingService& missingPanel() {
    // Allocated and never deleted, so it stays valid until the process exits, even for items
    // destroyed during static teardown.
    static dbus::MissingService* const missing = new dbus::MissingService();
    return *missing;
}

void logOnce(const std::string& text) { missingPanel().missing(text); }

// A new floating empty a(iiay) on each call, so it can be consumed by the property reply or by the
// "@" slot of the ToolTip tuple.
GVariant* noPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Starts at 0, so the first export gets 1. With pid 4321 the names run
// org.kde.StatusNotifierItem-4321-1, then -4321-2, and so on.
int nextExportNumber() {
    static std::atomic<int> last{0};
    return ++last;
}

// A weak reference that rides along with an asynchronous call: the reply may
// come after the item has left the bus.
using Token = std::weak_ptr<ExportedItem>;

// Each token is allocated once per asynchronous call and must be redeemed exactly once, in that
// call's callback. It is deleted whether or not the item still exists, and null is returned when
// the item is gone.
std::shared_ptr<ExportedItem> redeem(gpointer token) {
    auto* weak = static_cast<Token*>(token);
    auto item = weak->lock();
    delete weak;
    return item;
}

}  // namespace

// program_invocation_short_name is the glibc short program name; the fixed fallback is used when
// it is null or empty.
std::string applicationId() {
    // The name the application gave its process; a JVM's is "java" until then.
    const char* name = program_invocation_short_name;
    return name && *name ? name : "pelloran";
}

// The cancellable made here is cancelled in the destructor, so any pending bus call finishes with
// G_IO_ERROR_CANCELLED.
ExportedItem::ExportedItem(std::weak_ptr<StatusItem> item)
    : item_(std::move(item)),
      id_(applicationId()),
      // A name of its own each time: an item shown again may meet its former
      // self still leaving the bus.
      busName_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
               std::to_string(nextExportNumber())),
      cancellable_(g_cancellable_new()) {}

// The steps run in a fixed order. Cancelling comes first, so pending callbacks see cancellation
// and free their tokens. The watch, the signal subscription and the name are then dropped, since
// they receive the raw this. menu_ is reset while connection_ is still held, because it uses that
// pointer. Only after that is the object unregistered and the connection closed and released.
ExportedItem::~ExportedItem() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (watcherWatch_ != 0) g_bus_unwatch_name(watcherWatch_);
    if (hostSignals_ != 0) g_dbus_connection_signal_unsubscribe(connection_, hostSignals_);
    if (nameOwner_ != 0) g_bus_unown_name(nameOwner_);
    menu_.reset();
    if (connection_) {
        if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
        g_object_unref(connection_);
    }
    // pixmaps_ holds the strong reference taken by g_variant_ref_sink in iconPixmaps().
    if (pixmaps_) g_variant_unref(pixmaps_);
}

void ExportedItem::start() {
    GError* error = nullptr;
    // Looked up synchronously. When this fails connection_ stays null, so changed() does nothing
    // for this item.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable_, &error);
    if (!address) {
        logOnce(std::string("No session bus, so the status-bar item is not shown: ") + error->message);
        g_error_free(error);
        return;
    }
    // A connection of the item's own: its name and objects come and go with
    // it, and a bus that goes away never ends the process.
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, connected, new Token(weak_from_this()));
    g_free(address);
}

// The token is redeemed before the error is checked, so it is freed on every path. A cancelled
// connect means the item was destroyed, which is not worth logging.
void ExportedItem::connected(GObject*, GAsyncResult* result, gpointer token) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    const auto self = redeem(token);
    if (!connection) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            logOnce(std::string("No session bus, so the status-bar item is not shown: ") +
                    error->message);
        }
        g_error_free(error);
        return;
    }
    // The item can be gone even when cancellation came too late to stop the connect. The new
    // connection is then closed and released so it does not leak.
    if (!self) {
        g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(connection);
        return;
    }
    self->serve(connection);
}

// Takes over the reference returned by _finish; the destructor releases it.
void ExportedItem::serve(GDBusConnection* connection) {
    connection_ = connection;
    // Keeps the process running when this connection closes, whether the destructor closes it or
    // the bus goes away.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // There is no set_property handler; every property in the XML is read-only.
    static const GDBusInterfaceVTable vtable = {methodCall, getProperty, nullptr, {}};
    // registration_ stays 0 if registering fails, and the destructor then skips unregistering. The
    // vtable callbacks receive the raw this.
    registration_ = g_dbus_connection_register_object(connection_, kPath, interfaceInfo(), &vtable,
                                                      this, nullptr, nullptr);
    // The event gate reads hostRegistered_ through this each time it runs. This holds up only
    // because menu_ is reset in the destructor before the item goes away.
    menu_ = std::make_unique<DbusMenu>(connection_, item_, [this] { return hostRegistered_; });
    // With DO_NOT_QUEUE a name already owned fails at once rather than waiting. No lost handler is
    // given, so the item then never registers with a watcher.
    nameOwner_ = g_bus_own_name_on_connection(connection_, busName_.c_str(),
                                              G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nameAcquired,
                                              nullptr, this, nullptr);
}

void ExportedItem::nameAcquired(GDBusConnection* connection, const char*, gpointer self) {
    auto* item = static_cast<ExportedItem*>(self);
    // The name can be acquired more than once; this check sets up the subscription and the watch
    // only once.
    if (item->watcherWatch_ != 0) return;
    // Matches every signal from the watcher on its fixed path, with any member; hostsChanged picks
    // the ones it needs.
    item->hostSignals_ = g_dbus_connection_signal_subscribe(
        connection, kWatcher, kWatcher, nullptr, "/StatusNotifierWatcher", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, hostsChanged, self, nullptr);
    // GLib calls watcherAppeared or watcherVanished once the owner is known, and again on every
    // change of owner.
    item->watcherWatch_ =
        g_bus_watch_name_on_connection(connection, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       watcherAppeared, watcherVanished, self, nullptr);
}

void ExportedItem::watcherAppeared(GDBusConnection* connection, const char*, const char*,
                                   gpointer self) {
    auto* item = static_cast<ExportedItem*>(self);
    // watcherSeen_ never goes back to false, so losing a watcher later, as when a panel restarts,
    // is never logged.
    item->watcherSeen_ = true;
    missingPanel().found();
    // Registration is repeated on every appearance because a new watcher knows none of the earlier
    // items. NO_AUTO_START keeps the bus from launching a watcher just for this call.
    g_dbus_connection_call(connection, kWatcher, "/StatusNotifierWatcher", kWatcher,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", item->busName_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, item->cancellable_,
                           registered, new Token(item->weak_from_this()));
}

void ExportedItem::watcherVanished(GDBusConnection*, const char*, gpointer self) {
    // Menu events are refused from here until a later host query answers true.
    static_cast<ExportedItem*>(self)->hostRegistered_ = false;
    // Told at once when there is none; a panel that restarts appears again.
    if (!static_cast<ExportedItem*>(self)->watcherSeen_) {
        logOnce("No StatusNotifierWatcher on the session bus, so the status-bar item is not shown");
    }
}

// Success leads on to the host query. A failure is logged only when the item still exists and the
// call was not cancelled.
void ExportedItem::registered(GObject* connection, GAsyncResult* result, gpointer token) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    const auto self = redeem(token);
    if (reply) {
        g_variant_unref(reply);
        if (self) self->askForHost();
        return;
    }
    if (self && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        logOnce(std::string("The StatusNotifierWatcher refused the status-bar item: ") +
                error->message);
    }
    g_error_free(error);
}

// Reads the watcher's property through org.freedesktop.DBus.Properties.Get. The expected reply
// type (v) makes a reply of any other shape arrive as an error.
void ExportedItem::askForHost() {
    g_dbus_connection_call(connection_, kWatcher, "/StatusNotifierWatcher",
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           cancellable_, hostAnswered, new Token(weak_from_this()));
}

void ExportedItem::hostsChanged(GDBusConnection*, const char*, const char*, const char*,
                                const char* signal, GVariant*, gpointer self) {
    const std::string_view name = signal;
    // Other watcher signals, such as one for an item being registered, are ignored here.
    if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered") {
        static_cast<ExportedItem*>(self)->askForHost();
    }
}

// Every failure, including cancellation, an error reply or a non-boolean value, leaves registered
// FALSE, and menu events are then refused.
void ExportedItem::hostAnswered(GObject* connection, GAsyncResult* result, gpointer token) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    const auto self = redeem(token);
    if (!self) {
        if (reply) g_variant_unref(reply);
        return;
    }
    gboolean registered = FALSE;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The watcher's answer is read only when it is of the property's type.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) registered = g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    self->hostRegistered_ = registered;
}

// Every method the XML declares, whatever its arguments, gets an empty reply.
void ExportedItem::methodCall(GDBusConnection*, const char*, const char*, const char*,
                              const char*, GVariant*, GDBusMethodInvocation* invocation,
                              gpointer) {
    // The item is its menu: a click on it opens the menu, which the panel
    // does itself, so activation, scrolling and the context menu ask nothing
    // of the application.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* ExportedItem::getProperty(GDBusConnection*, const char*, const char*, const char*,
                                    const char* name, GError** error, gpointer self) {
    GVariant* value = static_cast<ExportedItem*>(self)->property(name);
    // A null from property() becomes a DBus UnknownProperty error naming the property.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
}

// Builds a new floating variant for each read, which GDBus consumes; only the icon pixmaps are
// cached. For Title, a tool tip of "3 unread" gives "3 unread", and an empty or missing tool tip
// falls back to id_.
GVariant* ExportedItem::property(const std::string& name) {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(id_.c_str());
    // Panels name the item by its title where they show no tool tip.
    if (name == "Title") {
        const std::string text = toolTipText();
        return g_variant_new_string(text.empty() ? id_.c_str() : text.c_str());
    }
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    if (name == "Menu") return g_variant_new_object_path(DbusMenu::kPath);
    if (name == "IconPixmap") return iconPixmaps();
    // Empty pixmap arrays and, below, empty names leave IconPixmap as the only icon source a panel
    // can use.
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return noPixmaps();
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (name == "ToolTip") {
        // The tuple is (icon name, icon pixmaps, title, description); the tool tip text goes in
        // the title slot.
        return g_variant_new("(s@a(iiay)ss)", "", noPixmaps(), toolTipText().c_str(), "");
    }
    return nullptr;
}

// Returns empty when the item is gone or has no tool tip. A text of "ab\0cd" is sent as "abcd".
std::string ExportedItem::toolTipText() const {
    const auto item = item_.lock();
    const MaybeString toolTip = item ? item->toolTip() : std::nullopt;
    String text = toolTip.value_or(String());
    // NUL cannot cross the bus inside a string.
    std::erase(text, u'\0');
    return toUtf8(text);
}

// The cache is keyed by the identity of the image's shared_ptr, so a replaced image object
// triggers a rebuild even when its pixels are the same. A null image caches an empty array.
GVariant* ExportedItem::iconPixmaps() {
    const auto item = item_.lock();
    auto image = item ? item->image() : nullptr;
    if (image != pixmapSource_ || !pixmaps_) {
        if (pixmaps_) g_variant_unref(pixmaps_);
        GVariantBuilder pixmaps;
        g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
        // An image that iconPixmap rejects also gives an empty array.
        if (const auto pixmap = image ? iconPixmap(*image, kMaxIconSide) : std::nullopt) {
            // g_variant_new_fixed_array copies the bytes, so pixmap may go out of scope
            // afterwards.
            g_variant_builder_add(&pixmaps, "(ii@ay)", pixmap->width, pixmap->height,
                                  g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap->argb.data(),
                                                            pixmap->argb.size(), 1));
        }
        // ref_sink turns the floating result into a full reference owned by the cache.
        pixmaps_ = g_variant_ref_sink(g_variant_builder_end(&pixmaps));
        // Holding the image keeps its address from being reused by another image while the cache
        // compares against it.
        pixmapSource_ = std::move(image);
    }
    // The extra reference is for the caller to hand on, and the cache keeps its own.
    return g_variant_ref(pixmaps_);
}

void ExportedItem::emit(const char* signal) {
    // A null destination broadcasts the signal to every listener; the signal has no arguments.
    g_dbus_connection_emit_signal(connection_, nullptr, kPath, kInterface, signal, nullptr, nullptr);
}

// Nothing is sent until serve() has run. Each bit is handled independently, and a tool tip change
// also emits NewTitle because Title is derived from the tool tip.
void ExportedItem::changed(unsigned changes, const std::set<int>& itemIds) {
    if (!connection_) return;
    if (changes & unsigned(TrayChange::icon)) emit("NewIcon");
    if (changes & unsigned(TrayChange::toolTip)) {
        emit("NewToolTip");
        emit("NewTitle");
    }
    // menu_ exists whenever connection_ is set, because serve() sets both.
    if (changes & unsigned(TrayChange::layout)) menu_->layoutChanged();
    if (changes & unsigned(TrayChange::itemProperties)) menu_->itemsChanged(itemIds);
}

}  // namespace platform::detail
