#pragma once
// Menus and menu items of the desktop's menu model. Every menu and item of
// the process shares one lock, so that server threads may change a menu
// while the main thread shows it and runs its actions; an action runs
// without the lock, so it may change menus itself.
//
// Refused requests (a title or key equivalent that is no string, a position
// outside the menu, an item or menu that already has a place elsewhere)
// throw platform::Exception and change nothing.
#include <functional>
#include <memory>
#include <vector>

#include "platform/string.h"

namespace platform {

class Menu;
namespace detail {
struct MenuItemAccess;
}

class MenuItem : public std::enable_shared_from_this<MenuItem> {
  public:
    // Runs on the main thread when the user chooses the item.
    using Action = std::function<void(MenuItem& sender)>;

    // Enabled, tag 0, no action, no submenu.
    static std::shared_ptr<MenuItem> make(const MaybeString& title, Action action,
                                          const MaybeString& keyEquivalent);
    // A separator: empty title, tag 0, no action; never chosen.
    static std::shared_ptr<MenuItem> separatorItem();

    String title() const;
    void setTitle(const MaybeString& title);
    String keyEquivalent() const;
    int tag() const;
    void setTag(int tag);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isSeparatorItem() const;
    bool hasAction() const;

    bool hasSubmenu() const;
    std::shared_ptr<Menu> submenu() const;
    // Replaces any submenu the item had; the old one is detached with its items.
    void setSubmenu(std::shared_ptr<Menu> submenu);
    // The menu that holds the item, if any.
    std::shared_ptr<Menu> menu() const;

    // Runs the action with this item as its sender, on the calling thread.
    void performAction();

    struct State;
    explicit MenuItem(std::unique_ptr<State> state);
    ~MenuItem();

  private:
    friend class Menu;
    friend struct detail::MenuItemAccess;
    std::unique_ptr<State> state_;
};

class Menu : public std::enable_shared_from_this<Menu> {
  public:
    static std::shared_ptr<Menu> make(const String& title = {});

    String title() const;
    // Whether the menu enables its items by itself; on when made. With it off,
    // only setEnabled changes an item.
    bool autoenablesItems() const;
    void setAutoenablesItems(bool autoenables);

    int numberOfItems() const;
    std::vector<std::shared_ptr<MenuItem>> itemArray() const;
    std::shared_ptr<MenuItem> itemAtIndex(int index) const;
    // The first item in menu order with the tag, this menu only.
    std::shared_ptr<MenuItem> itemWithTag(int tag) const;
    // The menu item whose submenu this is, if any.
    std::shared_ptr<MenuItem> supermenuItem() const;

    // Index 0 to numberOfItems; the item must not be in a menu already.
    void insertItem(const std::shared_ptr<MenuItem>& item, int index);
    std::shared_ptr<MenuItem> insertItemWithTitle(const MaybeString& title, MenuItem::Action action,
                                                  const MaybeString& keyEquivalent, int index);
    // Index 0 to numberOfItems - 1.
    void removeItemAtIndex(int index);
    void removeAllItems();

    struct State;
    explicit Menu(std::unique_ptr<State> state);
    ~Menu();

  private:
    friend class MenuItem;
    std::unique_ptr<State> state_;
};

}  // namespace platform
