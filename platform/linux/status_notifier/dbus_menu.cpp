/*
 * Serves a status item's menu on the session bus under the com.canonical.dbusmenu interface. The
 * constructor registers the object at kPath with itself as user data, so methodCall reaches call
 * and getProperty answers the constant properties; the destructor unregisters it. Every call looks
 * the menu up again through the weak status item and builds replies with menuLayout and
 * menuItemProperties. Clicks go to StatusBar::system().choose once acceptsEvents allows them. A
 * revision number, raised by layoutChanged, goes out in LayoutUpdated and in every GetLayout
 * reply.
 */
#include "dbus_menu.h"

#include <cstring>
#include <string>
#include <utility>

#include "introspection.h"
#include "platform/log_limit.h"
#include "menu_layout.h"

namespace platform::detail {
namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interfaceInfo() {
    // The introspection is parsed once on first use and kept for the life of the process, since
    // each registration points at it.
    static GDBusInterfaceInfo* const info = parseInterface(kIntrospection);
    return info;
}

PropertyNames propertyNames(GVariant* strings) {
    PropertyNames names;
    GVariantIter iter;
    g_variant_iter_init(&iter, strings);
    const char* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) names.emplace_back(name);
    return names;
}

void returnError(GDBusMethodInvocation* invocation, const std::string& text) {
    // Each refusal from call uses the InvalidArgs error name, with text saying which id or
    // property failed.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               text.c_str());
}

// Returns a fresh empty int32 array, because each use needs its own floating value to hand to the
// reply.
GVariant* emptyIds() { return g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0); }

}  // namespace

DbusMenu::DbusMenu(GDBusConnection* connection, std::weak_ptr<StatusItem> item,
                   std::function<bool()> acceptsEvents)
    : connection_(connection), item_(std::move(item)), acceptsEvents_(std::move(acceptsEvents)) {
    // The table is static so it outlives every registration that points at it; the null
    // set_property leaves every property read-only.
    static const GDBusInterfaceVTable vtable = {methodCall, getProperty, nullptr, {}};
    // The call returns 0 when registration fails, and the destructor checks for that before
    // unregistering.
    registration_ = g_dbus_connection_register_object(connection_, kPath, interfaceInfo(), &vtable,
                                                      this, nullptr, nullptr);
}

DbusMenu::~DbusMenu() {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
}

std::shared_ptr<Menu> DbusMenu::menu() const {
    const auto item = item_.lock();
    // The result is null once the status item is gone or has no menu; callers then reply with an
    // error or send nothing.
    return item ? item->menu() : nullptr;
}

void DbusMenu::layoutChanged() {
    ++revision_;
    // Parent 0 tells panels that the whole tree from the root may have changed. The revision moves
    // first, so the signal and the next GetLayout agree.
    g_dbus_connection_emit_signal(connection_, nullptr, kPath, kInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
}

void DbusMenu::itemsChanged(const std::set<int>& ids) {
    const auto root = menu();
    if (!root) return;
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    bool any = false;
    for (const int id : ids) {
        // Ids that yield no properties, such as ones no longer in the menu, are left out of the
        // signal.
        if (GVariant* properties = menuItemProperties(*root, id, {})) {
            g_variant_builder_add(&updated, "(i@a{sv})", id, properties);
            any = true;
        }
    }
    if (!any) {
        // With nothing to report, the builder is cleared to free it and no signal goes out.
        g_variant_builder_clear(&updated);
        return;
    }
    // A title or state that went back to its default is absent from the new
    // set, so panels are told which properties no longer apply.
    GVariantBuilder removed;
    g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
    for (const int id : ids) {
        const auto item = findMenuItem(*root, id);
        if (item && item->isEnabled()) {
            const char* const names[] = {"enabled"};
            // Each enabled item lists "enabled" as removed, so a panel drops a disabled state it
            // held earlier.
            g_variant_builder_add(&removed, "(i@as)", id, g_variant_new_strv(names, 1));
        }
    }
    g_dbus_connection_emit_signal(connection_, nullptr, kPath, kInterface, "ItemsPropertiesUpdated",
                                  g_variant_new("(a(ia{sv})a(ias))", &updated, &removed), nullptr);
}

bool DbusMenu::event(int id, const char* eventId) {
    // Only a panel that shows the menu can have let the user choose from it.
    if (!acceptsEvents_()) {
        logLimited("dbusmenu-event-without-host",
                   "Refused a menu event: no panel is registered to show the status-bar item");
        return false;
    }
    const auto root = menu();
    const auto item = root ? findMenuItem(*root, id) : nullptr;
    // Id 0 is the root, so an event on it is accepted even with no item there; only a found item
    // can be chosen.
    if (!item && id != 0) return false;
    // A click is the user's choice; opened, closed and hovered need nothing.
    if (item && std::strcmp(eventId, "clicked") == 0) StatusBar::system().choose(item);
    return true;
}

// GDBus has already refused a call whose arguments differ from the method's
// in-arguments above, so each method's values are read as typed there.
void DbusMenu::call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const auto root = menu();
    if (!root) {
        returnError(invocation, "the menu is gone");
        return;
    }
    const std::string name = method;
    if (name == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = 0;
        GVariant* names = nullptr;
        // "@as" hands back a new reference to the names array, which is released after the names
        // are copied.
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
        GVariant* layout = menuLayout(*root, parent, depth, propertyNames(names));
        g_variant_unref(names);
        // menuLayout gives null when parent names no item, so GetLayout(42, ...) with no item 42
        // replies "no item 42".
        if (!layout) return returnError(invocation, "no item " + std::to_string(parent));
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u@(ia{sv}av))", revision_, layout));
    } else if (name == "GetGroupProperties") {
        GVariant* ids = nullptr;
        GVariant* names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &names);
        const PropertyNames wanted = propertyNames(names);
        GVariantBuilder result;
        g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
        gsize count = 0;
        // The ids are read in place; unknown ids are silently left out of the reply rather than
        // failing the call.
        const gint32* list = static_cast<const gint32*>(
            g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
        for (gsize i = 0; i < count; ++i) {
            if (GVariant* properties = menuItemProperties(*root, list[i], wanted)) {
                g_variant_builder_add(&result, "(i@a{sv})", list[i], properties);
            }
        }
        g_variant_unref(ids);
        g_variant_unref(names);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const char* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        GVariant* properties = menuItemProperties(*root, id, {property});
        GVariant* value =
            properties ? g_variant_lookup_value(properties, property, nullptr) : nullptr;
        // value holds its own reference from the lookup, so the property set can be sunk and
        // dropped here.
        if (properties) g_variant_unref(g_variant_ref_sink(properties));
        if (!value) return returnError(invocation, std::string("no property ") + property);
        // Wraps value in a variant for the "v" out-argument; the unref below drops the lookup's
        // reference.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
        g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const char* eventId = nullptr;
        // The event data and timestamp are passed over by giving null destinations.
        g_variant_get(parameters, "(i&svu)", &id, &eventId, nullptr, nullptr);
        if (!event(id, eventId)) return returnError(invocation, "no item " + std::to_string(id));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        const char* eventId = nullptr;
        // iter_loop frees the previous pass's values each time, while eventId stays borrowed from
        // parameters.
        while (g_variant_iter_loop(events, "(i&svu)", &id, &eventId, nullptr, nullptr)) {
            // Failures do not stop the loop: events on ids 3, 99 and 5, with 99 unknown, return
            // [99].
            if (!event(id, eventId)) g_variant_builder_add(&errors, "i", id);
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    } else if (name == "AboutToShow") {
        // The layout is always current: nothing to update before showing.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        // No item is ever reported as needing an update, and no id as an error.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@ai@ai)", emptyIds(), emptyIds()));
    } else {
        // Any other method name gets UnknownMethod, with the name as its message.
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

void DbusMenu::methodCall(GDBusConnection*, const char*, const char*, const char*,
                          const char* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self) {
    // self is the this pointer registered in the constructor.
    static_cast<DbusMenu*>(self)->call(method, parameters, invocation);
}

GVariant* DbusMenu::getProperty(GDBusConnection*, const char*, const char*, const char*,
                                const char* name, GError** error, gpointer) {
    const std::string property = name;
    // The answers are fixed: protocol version 3, left-to-right text, normal status and no icon
    // theme paths.
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    // Any other property name fails with UnknownProperty.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

}  // namespace platform::detail
