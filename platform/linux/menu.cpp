/*
 * Menus and items form a tree of shared objects: a menu holds its items strongly, an item holds
 * its submenu strongly, and the links back up are weak, so no cycle keeps them alive. All state
 * sits behind one process-wide mutex, and each change the tray shows is reported through
 * trayChanged after that lock is released. Misuse, such as a missing string, a bad index or
 * reusing an owned item or submenu, throws an Exception.
 */
#include "platform/menu.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "menu_item_id.h"
#include "platform/exception.h"
#include "status_notifier/tray_export.h"
#include "ui_lock.h"

namespace platform {

namespace detail {

// A function-local static, so every caller shares one mutex that is built on first use, whatever
// the order of static initialization.
std::mutex& uiLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace detail

namespace {

using Lock = std::lock_guard<std::mutex>;

[[noreturn]] void refuse(const std::string& reason) { throw Exception("Menu", reason); }

// Rejects only an absent string; an empty one passes.
const String& required(const MaybeString& text, const char* what) {
    if (!text) refuse(std::string(what) + " is no string");
    return *text;
}

// Starts at 1 and only grows, so 0 is never an id. It is atomic so that items made on several
// threads get distinct numbers.
int nextItemId() {
    static std::atomic<int> last{0};
    return ++last;
}

}  // namespace

struct MenuItem::State {
    // Fixed at construction, so it is read without the lock.
    const int id = nextItemId();
    String title;
    String keyEquivalent;
    Action action;
    int tag = 0;
    bool enabled = true;
    bool separator = false;
    std::shared_ptr<Menu> submenu;
    // Weak, so an item does not keep its menu alive; an unexpired link means the item is in a
    // menu.
    std::weak_ptr<Menu> menu;
};

struct Menu::State {
    String title;
    bool autoenables = true;
    std::vector<std::shared_ptr<MenuItem>> items;
    // Weak, since the item holds this menu strongly as its submenu.
    std::weak_ptr<MenuItem> supermenuItem;

    // Accepts 0 through limit inclusive. Insertion passes the size, so appending is allowed, and
    // removal passes size - 1.
    void checkIndex(int index, std::size_t limit) const {
        if (index < 0 || static_cast<std::size_t>(index) > limit) {
            refuse("index " + std::to_string(index) + " outside 0 to " + std::to_string(limit));
        }
    }
};

MenuItem::MenuItem(std::unique_ptr<State> state) : state_(std::move(state)) {}
MenuItem::~MenuItem() = default;

int detail::MenuItemAccess::id(const MenuItem& item) { return item.state_->id; }

std::shared_ptr<MenuItem> MenuItem::make(const MaybeString& title, Action action,
                                         const MaybeString& keyEquivalent) {
    auto state = std::make_unique<State>();
    state->title = required(title, "title");
    state->keyEquivalent = required(keyEquivalent, "key equivalent");
    state->action = std::move(action);
    return std::make_shared<MenuItem>(std::move(state));
}

// A separator has no title, action or key equivalent and starts disabled.
std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto state = std::make_unique<State>();
    state->separator = true;
    state->enabled = false;
    return std::make_shared<MenuItem>(std::move(state));
}

String MenuItem::title() const {
    const Lock lock(detail::uiLock());
    return state_->title;
}

// The title is checked before the lock is taken, and the tray is told after the lock is released,
// as every notifying method here does.
void MenuItem::setTitle(const MaybeString& title) {
    const String& text = required(title, "title");
    {
        const Lock lock(detail::uiLock());
        state_->title = text;
    }
    detail::trayChanged(detail::TrayChange::itemProperties, state_->id);
}

String MenuItem::keyEquivalent() const {
    const Lock lock(detail::uiLock());
    return state_->keyEquivalent;
}

int MenuItem::tag() const {
    const Lock lock(detail::uiLock());
    return state_->tag;
}

// Unlike the other setters, changing the tag does not notify the tray.
void MenuItem::setTag(int tag) {
    const Lock lock(detail::uiLock());
    state_->tag = tag;
}

bool MenuItem::isEnabled() const {
    const Lock lock(detail::uiLock());
    return state_->enabled;
}

void MenuItem::setEnabled(bool enabled) {
    {
        const Lock lock(detail::uiLock());
        state_->enabled = enabled;
    }
    detail::trayChanged(detail::TrayChange::itemProperties, state_->id);
}

// No lock is taken, because separator is fixed at creation.
bool MenuItem::isSeparatorItem() const { return state_->separator; }

bool MenuItem::hasAction() const {
    const Lock lock(detail::uiLock());
    return static_cast<bool>(state_->action);
}

bool MenuItem::hasSubmenu() const {
    const Lock lock(detail::uiLock());
    return state_->submenu != nullptr;
}

std::shared_ptr<Menu> MenuItem::submenu() const {
    const Lock lock(detail::uiLock());
    return state_->submenu;
}

// Setting the same submenu again returns without notifying. A menu whose back link is still live
// is refused; one whose previous item has been destroyed may be attached. The old submenu's back
// link is cleared before the new one is linked.
void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
    std::shared_ptr<Menu> old;
    {
        const Lock lock(detail::uiLock());
        if (submenu == state_->submenu) return;
        if (submenu && !submenu->state_->supermenuItem.expired()) {
            refuse("the submenu already belongs to another item");
        }
        if (state_->submenu) state_->submenu->state_->supermenuItem.reset();
        if (submenu) submenu->state_->supermenuItem = weak_from_this();
        old = std::exchange(state_->submenu, std::move(submenu));
    }
    detail::trayChanged(detail::TrayChange::layout);
    // The old submenu, and with it its items, goes once nothing else holds it,
    // outside the lock.
}

std::shared_ptr<Menu> MenuItem::menu() const {
    const Lock lock(detail::uiLock());
    return state_->menu.lock();
}

// The action is copied under the lock and called outside it, so it may call menu methods that take
// the non-recursive uiLock without deadlocking.
void MenuItem::performAction() {
    Action action;
    {
        const Lock lock(detail::uiLock());
        action = state_->action;
    }
    if (action) action(*this);
}

Menu::Menu(std::unique_ptr<State> state) : state_(std::move(state)) {}
Menu::~Menu() = default;

std::shared_ptr<Menu> Menu::make(const String& title) {
    auto state = std::make_unique<State>();
    state->title = title;
    return std::make_shared<Menu>(std::move(state));
}

String Menu::title() const {
    const Lock lock(detail::uiLock());
    return state_->title;
}

bool Menu::autoenablesItems() const {
    const Lock lock(detail::uiLock());
    return state_->autoenables;
}

void Menu::setAutoenablesItems(bool autoenables) {
    const Lock lock(detail::uiLock());
    state_->autoenables = autoenables;
}

int Menu::numberOfItems() const {
    const Lock lock(detail::uiLock());
    return static_cast<int>(state_->items.size());
}

std::vector<std::shared_ptr<MenuItem>> Menu::itemArray() const {
    const Lock lock(detail::uiLock());
    return state_->items;
}

// An index out of range returns null instead of throwing, unlike insertion and removal.
std::shared_ptr<MenuItem> Menu::itemAtIndex(int index) const {
    const Lock lock(detail::uiLock());
    if (index < 0 || static_cast<std::size_t>(index) >= state_->items.size()) return nullptr;
    return state_->items[static_cast<std::size_t>(index)];
}

// Returns the first item with the tag in menu order, since tags need not be unique.
std::shared_ptr<MenuItem> Menu::itemWithTag(int tag) const {
    const Lock lock(detail::uiLock());
    const auto found = std::find_if(state_->items.begin(), state_->items.end(),
                                    [tag](const auto& item) { return item->state_->tag == tag; });
    return found == state_->items.end() ? nullptr : *found;
}

std::shared_ptr<MenuItem> Menu::supermenuItem() const {
    const Lock lock(detail::uiLock());
    return state_->supermenuItem.lock();
}

// With three items, index 3 appends and index 4 throws. An item that is already in any menu, this
// one included, is refused before anything changes.
void Menu::insertItem(const std::shared_ptr<MenuItem>& item, int index) {
    if (!item) refuse("no item to insert");
    {
        const Lock lock(detail::uiLock());
        state_->checkIndex(index, state_->items.size());
        if (!item->state_->menu.expired()) refuse("the item is in a menu already");
        state_->items.insert(state_->items.begin() + index, item);
        item->state_->menu = weak_from_this();
    }
    detail::trayChanged(detail::TrayChange::layout);
}

std::shared_ptr<MenuItem> Menu::insertItemWithTitle(const MaybeString& title,
                                                    MenuItem::Action action,
                                                    const MaybeString& keyEquivalent, int index) {
    auto item = MenuItem::make(title, std::move(action), keyEquivalent);
    insertItem(item, index);
    return item;
}

// An empty menu is refused first, because size - 1 would wrap around for size 0.
void Menu::removeItemAtIndex(int index) {
    // Declared first, so the removed item goes after the lock is released.
    std::shared_ptr<MenuItem> removed;
    {
        const Lock lock(detail::uiLock());
        if (state_->items.empty()) refuse("no item to remove");
        state_->checkIndex(index, state_->items.size() - 1);
        removed = state_->items[static_cast<std::size_t>(index)];
        state_->items.erase(state_->items.begin() + index);
        removed->state_->menu.reset();
    }
    detail::trayChanged(detail::TrayChange::layout);
}

// Swapping the vector out releases the items after the lock, when removed goes out of scope.
void Menu::removeAllItems() {
    std::vector<std::shared_ptr<MenuItem>> removed;
    {
        const Lock lock(detail::uiLock());
        removed.swap(state_->items);
        for (const auto& item : removed) item->state_->menu.reset();
    }
    detail::trayChanged(detail::TrayChange::layout);
}

}  // namespace platform
