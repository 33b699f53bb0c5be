#pragma once
// A desktop panel on the test's session bus, as the status-bar tests need
// one: python3-dbusmock stands in for org.kde.StatusNotifierWatcher and
// records the items that register, and the panel reads the items' icons,
// tool tips and menus (com.canonical.dbusmenu) and clicks menu items, all
// over the bus.
#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "private_bus.h"

namespace tray_panel {

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

class StatusNotifierPanel {
  public:
    // On the bus's own test connection; the bus must outlive the panel.
    explicit StatusNotifierPanel(const testing_bus::PrivateBus& bus);
    // Stops the watcher mock, if it runs.
    ~StatusNotifierPanel();
    StatusNotifierPanel(const StatusNotifierPanel&) = delete;
    StatusNotifierPanel& operator=(const StatusNotifierPanel&) = delete;

    // Starts the watcher mock and returns once it owns its name; throws
    // when it does not within the time limit.
    void startWatcher();
    // Makes the watcher say that a host (a panel that shows items) is
    // registered, or that none is, and announce the change.
    void setHostRegistered(bool registered);
    // The bus names given to RegisterStatusNotifierItem, in call order.
    std::vector<std::string> registrations() const;

    // The item's menu, one line per node, two spaces of indent per level:
    //   "label" [disabled] [>]    or    - for a separator
    std::vector<std::string> menu(const std::string& item) const;
    // The id of the node reached through the indexes, each into the
    // children of the one before; -1 when there is none.
    int idAt(const std::string& item, const std::vector<int>& path) const;
    // Sends the node a "clicked" event; whether the item accepted it.
    bool click(const std::string& item, int id) const;
    // A property of the item's StatusNotifierItem object; null on error.
    Variant itemProperty(const std::string& item, const char* name) const;
    // Any other com.canonical.dbusmenu method of the item; null on error.
    Variant callMenu(const std::string& item, const char* method, GVariant* parameters,
                     const char* replyType) const;
    // Signals of that name (LayoutUpdated, ItemsPropertiesUpdated, NewIcon,
    // NewToolTip...) from any item since the panel started.
    unsigned signalCount(const std::string& name);

  private:
    Variant layout(const std::string& item) const;
    Variant call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* parameters, const char* replyType) const;

    const testing_bus::PrivateBus& bus_;
    std::unique_ptr<testing_bus::BusMock> watcher_;
    GMainContext* signals_ = nullptr;
    guint subscription_ = 0;
    std::map<std::string, unsigned> signalCounts_;
};

}  // namespace tray_panel
