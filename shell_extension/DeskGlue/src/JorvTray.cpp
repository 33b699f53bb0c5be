/*
 * Implements the tray. A single shared JorvTray, made lazily under gTrayLock, owns a square status
 * item whose menu the server fills by integer tags. Choices call Java through the virtual machine
 * in gJVM, which setJVM sets and dispose clears. Each item's action holds only a weak pointer to
 * the tray. Tag lookups search a menu's own items first and then its submenus, and images are
 * cached per path under imagesLock_.
 */
#include "JorvTray.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "tray_action.h"

namespace deskglue {
namespace {

// Read by menu choices on the main thread, written by server threads.
std::atomic<JavaVM*> gJVM{nullptr};

// Guards gTrayInstance, so that creation and release do not race.
std::mutex gTrayLock;
std::shared_ptr<JorvTray> gTrayInstance;

// Toward zero; a sum beyond the int range saturates, NaN gives 0.
jint truncated(float value) {
    // static_cast<float>(INT32_MAX) rounds up to 2147483648.0f, so the >= test sends that value
    // and anything larger to the maximum before the cast. For example, 3e9f gives 2147483647, and
    // -1.5f gives -1.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<float>(std::numeric_limits<jint>::max()))
        return std::numeric_limits<jint>::max();
    if (value <= static_cast<float>(std::numeric_limits<jint>::min()))
        return std::numeric_limits<jint>::min();
    return static_cast<jint>(value);
}

}  // namespace

void JorvTray::setJVM(JavaVM* jvm) { gJVM.store(jvm); }

std::shared_ptr<JorvTray> JorvTray::instance() {
    const std::lock_guard lock(gTrayLock);
    if (!gTrayInstance) gTrayInstance = std::make_shared<JorvTray>();
    return gTrayInstance;
}

void JorvTray::dispose() {
    std::shared_ptr<JorvTray> released;
    {
        const std::lock_guard lock(gTrayLock);
        // The swap takes the instance out under the lock. released is destroyed after the lock is
        // dropped, so the destructor's status-bar removal runs outside gTrayLock. It runs only
        // when no other holder of the tray remains.
        released.swap(gTrayInstance);
        gJVM.store(nullptr);
    }
}

JorvTray::JorvTray()
    : statusMenu_(platform::Menu::make()),
      statusItem_(
          platform::StatusBar::system().statusItemWithLength(platform::StatusItem::kSquareLength)) {
    statusMenu_->setAutoenablesItems(false);
    // Drawn highlighted while its menu is open; a click opens the menu.
    statusItem_->setHighlightMode(true);
    statusItem_->setMenu(statusMenu_);
}

// The status item lives exactly as long as the tray.
JorvTray::~JorvTray() { platform::StatusBar::system().removeStatusItem(statusItem_); }

void JorvTray::sendAction(platform::MenuItem& sender) {
    // The tag is all that Java receives to tell which item was chosen.
    const jint tag = sender.tag();
    // Choices made before trayCreate recorded a virtual machine are dropped.
    if (JavaVM* jvm = gJVM.load()) callExecuteAction(*jvm, tag);
}

void JorvTray::removeAllItems() { statusMenu_->removeAllItems(); }

void JorvTray::setImagePath(const platform::MaybeString& path) {
    if (!path) return;
    std::shared_ptr<const platform::Image> image;
    {
        const std::lock_guard lock(imagesLock_);
        auto cached = images_.find(*path);
        if (cached == images_.end()) {
            auto loaded = platform::Image::fromFile(*path);
            // A failed load is not cached, so the same path is tried again on the next call.
            if (!loaded) return;
            cached = images_.emplace(*path, std::move(loaded)).first;
        }
        image = cached->second;
    }
    // The image is set outside imagesLock_, with the cached pointer shared.
    statusItem_->setImage(std::move(image));
}

std::shared_ptr<platform::MenuItem> JorvTray::itemWithTag(int tag, const platform::Menu& menu) {
    // A direct item wins over a deeper item that has the same tag.
    if (auto found = menu.itemWithTag(tag)) return found;
    for (const auto& item : menu.itemArray()) {
        if (const auto submenu = item->submenu()) {
            if (auto found = itemWithTag(tag, *submenu)) return found;
        }
    }
    return nullptr;
}

std::shared_ptr<platform::MenuItem> JorvTray::itemWithTag(int tag) const {
    return itemWithTag(tag, *statusMenu_);
}

std::shared_ptr<platform::Menu> JorvTray::menuForParent(int parentTag) const {
    // Because kTopLevel is -1, an item tagged -1 can never be used as a parent.
    if (parentTag == kTopLevel) return statusMenu_;
    const auto parent = itemWithTag(parentTag);
    return parent ? parent->submenu() : nullptr;
}

void JorvTray::addMenuItem(platform::Menu& menu, int tag, const platform::MaybeString& title,
                           const platform::MaybeString& keyEquivalent, int position) {
    // The item's target: a choice made after the tray is gone does nothing.
    std::weak_ptr<JorvTray> target = weak_from_this();
    // The capture is weak, so the item's action does not keep the tray alive.
    auto action = [target](platform::MenuItem& sender) {
        if (const auto tray = target.lock()) tray->sendAction(sender);
    };
    const auto item = menu.insertItemWithTitle(title, std::move(action), keyEquivalent, position);
    item->setTag(tag);
}

void JorvTray::addSeparator(int position) {
    // Separators always go into the top-level menu, never into a submenu.
    statusMenu_->insertItem(platform::MenuItem::separatorItem(), position);
}

void JorvTray::createSubMenu(int tag) {
    const auto item = itemWithTag(tag);
    if (!item) return;
    auto submenu = platform::Menu::make();
    submenu->setAutoenablesItems(false);
    item->setSubmenu(std::move(submenu));
}

void JorvTray::clearSubMenu(int tag) {
    const auto item = itemWithTag(tag);
    if (!item) return;
    const auto submenu = item->submenu();
    if (!submenu) return;
    while (submenu->numberOfItems() > 0) submenu->removeItemAtIndex(0);
}

std::pair<jint, jint> JorvTray::location() const {
    float x = 0;
    float y = 0;
    // The loop sums origins from the item's view upward. A view at (5, 2) inside a superview at
    // (100, 800) gives (105, 802).
    for (auto view = statusItem_->view(); view; view = view->superview) {
        x += static_cast<float>(view->x);
        y += static_cast<float>(view->y);
    }
    return {truncated(x), truncated(y)};
}

}  // namespace deskglue
