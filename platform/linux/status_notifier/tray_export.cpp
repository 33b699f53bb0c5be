#include "tray_export.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "exported_item.h"
#include "glib_context_thread.h"

namespace platform::detail {
namespace {

// The bus side of the status bar: the bus thread and, on it, every item of
// the bar. Changes from the model are gathered and sent in one pass.
class TrayExport {
  public:
    void add(int serial, std::weak_ptr<StatusItem> item) {
        thread_.post([this, serial, item = std::move(item)] {
            auto exported = std::make_shared<ExportedItem>(serial, item);
            exported->start();
            items_.emplace(serial, std::move(exported));
        });
    }

    void remove(int serial) {
        thread_.post([this, serial] { items_.erase(serial); });
    }

    void changed(TrayChange change, int itemId) {
        const std::lock_guard lock(pendingLock_);
        pending_ |= unsigned(change);
        if (itemId != 0) pendingItems_.insert(itemId);
        if (std::exchange(flushPosted_, true)) return;
        thread_.post([this] { flush(); });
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
        for (const auto& [serial, item] : items_) item->changed(changes, itemIds);
    }

    GlibContextThread thread_;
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
