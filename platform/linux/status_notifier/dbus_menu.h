#pragma once
// A status item's menu exported as com.canonical.dbusmenu: panels read its
// layout and properties, and a "clicked" event is the user's choice of an
// item. Lives on the bus thread.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <set>

#include "platform/status_bar.h"

namespace platform::detail {

class DbusMenu {
  public:
    static constexpr const char* kPath = "/MenuBar";

    // Registers the object on the connection; registered() tells whether that
    // worked. Events are refused while `acceptsEvents` says no panel shows the menu.
    DbusMenu(GDBusConnection* connection, std::weak_ptr<StatusItem> item,
             std::function<bool()> acceptsEvents);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    bool registered() const { return registration_ != 0; }
    // Tells panels to read the layout again.
    void layoutChanged();
    // Sends the new properties of those of the items that the menu holds.
    void itemsChanged(const std::set<int>& ids);

  private:
    static void methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*,
                                 const char* name, GError** error, gpointer self);
    void call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    // The menu of the status item as it is now; none once the item is gone.
    std::shared_ptr<Menu> menu() const;
    bool event(int id, const char* eventId);

    GDBusConnection* connection_;
    std::weak_ptr<StatusItem> item_;
    std::function<bool()> acceptsEvents_;
    guint registration_ = 0;
    guint32 revision_ = 1;
};

}  // namespace platform::detail
