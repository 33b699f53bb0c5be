#include "tray_export.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "dbus/bus_thread.h"
#include "exported_item.h"

namespace platform::detail {
namespace {

using Work = std::function<void()>;

gboolean runOnce(gpointer work) {
    (*static_cast<Work*>(work))();
    return G_SOURCE_REMOVE;
}

// The work runs on the bus thread at its next turn, in the order posted; the
// model's callers never wait for the bus.
void post(Work work) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runOnce, new Work(std::move(work)),
                          [](gpointer done) { delete static_cast<Work*>(done); });
    g_source_attach(source, dbus::detail::busContext());
    g_source_unref(source);
}

// The bus side of the status bar: every item of the bar, on the bus thread. Changes from the model are gathered and sent in one pass.
class TrayExport {
  public:
    void add(int serial, std::weak_ptr<StatusItem> item) {
        post([this, serial, item = std::move(item)] {
            auto exported = std::make_shared<ExportedItem>(item);
            exported->start();
            items_.emplace(serial, std::move(exported));
        });
    }

    void remove(int serial) {
        post([this, serial] { items_.erase(serial); });
    }

    void changed(TrayChange change, int itemId) {
        const std::lock_guard lock(pendingLock_);
        pending_ |= unsigned(change);
        if (itemId != 0) pendingItems_.insert(itemId);
        if (std::exchange(flushPosted_, true)) return;
        post([this] { flush(); });
    }

  private:
    void flush() {
        unsigned changes = 0;
        std::set<int> itemIds;
        {
            const std::lock_guard lock(pendingLock_);
            changes = std::exchange(pending_, 0U);
            itemIds.swap(pendingItems_);
            flushPosted_ = false;
        }
        for (auto& [serial, item] : items_) {
            // Shown before the application named its process: shown again
            // under the application's name, which the panel reads anew.
            if (item->id() != applicationId()) {
                item = std::make_shared<ExportedItem>(item->model());
                item->start();
                continue;
            }
            item->changed(changes, itemIds);
        }
    }

    // Bus thread only.
    std::map<int, std::shared_ptr<ExportedItem>> items_;
    std::mutex pendingLock_;
    unsigned pending_ = 0;
    std::set<int> pendingItems_;
    bool flushPosted_ = false;
};

std::atomic<TrayExport*> gExport{nullptr};

TrayExport& startedExport() {
    // Started with the first item of the bar and kept until the process
    // ends, as the desktop's bar is.
    static TrayExport* const started = [] {
        auto* made = new TrayExport();
        gExport.store(made);
        return made;
    }();
    return *started;
}

}  // namespace

void exportStatusItem(int serial, const std::shared_ptr<StatusItem>& item) {
    startedExport().add(serial, item);
}

void withdrawStatusItem(int serial) {
    if (TrayExport* running = gExport.load()) running->remove(serial);
}

void trayChanged(TrayChange change, int itemId) {
    // Menus that no status item shows need no bus.
    if (TrayExport* running = gExport.load()) running->changed(change, itemId);
}

}  // namespace platform::detail
