#pragma once
// One status item on the session bus: a connection of its own, the name
// org.kde.StatusNotifierItem-<pid>-<number>, the StatusNotifierItem and its
// dbusmenu objects, and its registration with the StatusNotifierWatcher,
// made again whenever a watcher (a panel) appears. Lives on the bus thread.
#include <gio/gio.h>

#include <memory>
#include <set>
#include <string>

#include "dbus_menu.h"
#include "platform/image.h"
#include "platform/status_bar.h"

namespace platform::detail {

// What a panel keeps an item's settings by: the application's name, which is
// the process's name once the application has given it one.
std::string applicationId();

class ExportedItem : public std::enable_shared_from_this<ExportedItem> {
  public:
    explicit ExportedItem(std::weak_ptr<StatusItem> item);
    // Leaves the bus: the watcher sees the name go and the panel drops the item.
    ~ExportedItem();
    ExportedItem(const ExportedItem&) = delete;
    ExportedItem& operator=(const ExportedItem&) = delete;

    // Connects to the session bus, without waiting for it.
    void start();
    // The Id it is shown under, fixed when it was made: panels read it once.
    const std::string& id() const { return id_; }
    const std::weak_ptr<StatusItem>& model() const { return item_; }
    // changes: TrayChange bits; itemIds: menu items whose properties changed.
    void changed(unsigned changes, const std::set<int>& itemIds);

  private:
    static void connected(GObject*, GAsyncResult* result, gpointer self);
    void serve(GDBusConnection* connection);
    static void nameAcquired(GDBusConnection*, const char*, gpointer self);
    static void watcherAppeared(GDBusConnection*, const char*, const char*, gpointer self);
    static void watcherVanished(GDBusConnection*, const char*, gpointer self);
    static void registered(GObject* connection, GAsyncResult* result, gpointer self);
    // Whether a host (a panel that shows items) is registered with the
    // watcher: asked after the item's registration and whenever the watcher
    // says that hosts came or went.
    void askForHost();
    static void hostsChanged(GDBusConnection*, const char*, const char*, const char*,
                             const char* signal, GVariant*, gpointer self);
    static void hostAnswered(GObject* connection, GAsyncResult* result, gpointer self);
    static void methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer);
    static GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*,
                                 const char* name, GError** error, gpointer self);
    GVariant* property(const std::string& name);
    GVariant* iconPixmaps();
    std::string toolTipText() const;
    void emit(const char* signal);

    std::weak_ptr<StatusItem> item_;
    std::string id_;
    std::string busName_;
    GCancellable* cancellable_;
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    guint nameOwner_ = 0;
    guint watcherWatch_ = 0;
    bool watcherSeen_ = false;
    guint hostSignals_ = 0;
    // Menu events are accepted only while a host shows the item.
    bool hostRegistered_ = false;
    std::unique_ptr<DbusMenu> menu_;
    // The pixmaps of the image last sent, so that each image is converted once.
    std::shared_ptr<const Image> pixmapSource_;
    GVariant* pixmaps_ = nullptr;
};

}  // namespace platform::detail
