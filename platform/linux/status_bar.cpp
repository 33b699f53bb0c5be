/*
 * Implements the status bar. Items keep their state behind the shared UI lock, and each setter
 * that changes what the tray shows tells the tray exporter after releasing the lock. The bar holds
 * its items weakly under serial numbers; items are exported when made and withdrawn by serial when
 * removed or destroyed. choose lets a menu item's action run on the main thread only when isShown
 * finds the item reachable from some bar item's menu.
 */
#include "platform/status_bar.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/main_thread.h"
#include "status_notifier/tray_export.h"
#include "ui_lock.h"

namespace platform {
namespace {

using Lock = std::lock_guard<std::mutex>;

// Whether the user can reach the item: every item on the way up from it is
// enabled, and the top menu is the menu of one of the bar's items.
bool isShown(const std::shared_ptr<MenuItem>& item,
             const std::vector<std::shared_ptr<StatusItem>>& bar) {
    // Separators and items with no action are never choosable, whatever their menus.
    if (item->isSeparatorItem() || !item->hasAction()) return false;
    std::shared_ptr<MenuItem> step = item;
    for (;;) {
        if (!step->isEnabled()) return false;
        const std::shared_ptr<Menu> menu = step->menu();
        if (!menu) return false;
        std::shared_ptr<MenuItem> parent = menu->supermenuItem();
        if (!parent) {
            // The walk ends at a menu with no parent item, and the item counts as shown only when
            // that menu belongs to a current bar item. Example: an item sits in submenu S of menu
            // M, and M is set on a bar item. The item is shown when both it and S's parent item
            // are enabled.
            return std::any_of(bar.begin(), bar.end(),
                               [&](const auto& statusItem) { return statusItem->menu() == menu; });
        }
        step = std::move(parent);
    }
}

}  // namespace

struct StatusItem::State {
    // Names the item on the bus side from the moment it joins the bar.
    int serial = 0;
    double length = 0;
    bool highlightMode = false;
    std::shared_ptr<Menu> menu;
    std::shared_ptr<const Image> image;
    MaybeString toolTip;
    std::shared_ptr<const View> view;
};

StatusItem::StatusItem(std::unique_ptr<State> state) : state_(std::move(state)) {}
StatusItem::~StatusItem() { detail::withdrawStatusItem(state_->serial); }

// No lock is taken because length is only set before the item exists.
double StatusItem::length() const { return state_->length; }

bool StatusItem::highlightMode() const {
    const Lock lock(detail::uiLock());
    return state_->highlightMode;
}

void StatusItem::setHighlightMode(bool highlight) {
    const Lock lock(detail::uiLock());
    state_->highlightMode = highlight;
}

std::shared_ptr<Menu> StatusItem::menu() const {
    const Lock lock(detail::uiLock());
    return state_->menu;
}

void StatusItem::setMenu(std::shared_ptr<Menu> menu) {
    {
        const Lock lock(detail::uiLock());
        // The swap leaves the old menu in the parameter, so it is released after the lock, at the
        // function's end.
        state_->menu.swap(menu);
    }
    detail::trayChanged(detail::TrayChange::layout);
}

std::shared_ptr<const Image> StatusItem::image() const {
    const Lock lock(detail::uiLock());
    return state_->image;
}

void StatusItem::setImage(std::shared_ptr<const Image> image) {
    {
        const Lock lock(detail::uiLock());
        state_->image.swap(image);
    }
    detail::trayChanged(detail::TrayChange::icon);
}

MaybeString StatusItem::toolTip() const {
    const Lock lock(detail::uiLock());
    return state_->toolTip;
}

void StatusItem::setToolTip(const MaybeString& toolTip) {
    {
        const Lock lock(detail::uiLock());
        state_->toolTip = toolTip;
    }
    detail::trayChanged(detail::TrayChange::toolTip);
}

std::shared_ptr<const View> StatusItem::view() const {
    const Lock lock(detail::uiLock());
    return state_->view;
}

void StatusItem::setView(std::shared_ptr<const View> view) {
    const Lock lock(detail::uiLock());
    // Unlike the other setters, this one signals no tray change.
    state_->view.swap(view);
}

struct StatusBar::State {
    // The bar does not keep its items alive: an item leaves it with its last owner.
    std::vector<std::weak_ptr<StatusItem>> items;
};

StatusBar::StatusBar() : state_(std::make_shared<State>()) {}

StatusBar& StatusBar::system() {
    // Lives as long as the process, as the desktop's bar does.
    static StatusBar* const bar = new StatusBar();
    return *bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
    // Serials start at 1 and are never reused within a process; the atomic keeps two threads from
    // taking the same one.
    static std::atomic<int> lastSerial{0};
    auto state = std::make_unique<StatusItem::State>();
    state->serial = ++lastSerial;
    state->length = length;
    const int serial = state->serial;
    auto item = std::make_shared<StatusItem>(std::move(state));
    {
        const Lock lock(detail::uiLock());
        state_->items.push_back(item);
    }
    // The item is exported after the lock is dropped, and it is already on the bar by then.
    detail::exportStatusItem(serial, item);
    return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
    {
        const Lock lock(detail::uiLock());
        std::erase_if(state_->items, [&](const auto& entry) {
            const auto held = entry.lock();
            // Entries whose items are gone are pruned in the same pass.
            return !held || held == item;
        });
    }
    if (item) detail::withdrawStatusItem(item->state_->serial);
}

std::vector<std::shared_ptr<StatusItem>> StatusBar::statusItems() const {
    const Lock lock(detail::uiLock());
    std::vector<std::shared_ptr<StatusItem>> items;
    for (const auto& entry : state_->items) {
        if (auto held = entry.lock()) items.push_back(std::move(held));
    }
    return items;
}

bool StatusBar::choose(const std::shared_ptr<MenuItem>& item) {
    if (!item || !isShown(item, statusItems())) return false;
    // The action runs later on the main thread, and the capture keeps the item alive until then;
    // true only means it was queued.
    MainThread::post([item] { item->performAction(); });
    return true;
}

}  // namespace platform
