#pragma once
// The one interface that introspection XML describes, for exporting an
// object with GDBus. Callers keep it for the life of the process.
#include <gio/gio.h>

namespace platform::detail {

inline GDBusInterfaceInfo* parseInterface(const char* xml) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    GDBusInterfaceInfo* found = g_dbus_interface_info_ref(node->interfaces[0]);
    g_dbus_node_info_unref(node);
    return found;
}

}  // namespace platform::detail
