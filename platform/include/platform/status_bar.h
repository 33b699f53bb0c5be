#pragma once
// The system status bar: the items that applications put at the right-hand
// end of the menu bar, each with an image, a tool tip and a menu that opens
// when the item is clicked. One bar per process; the user's choices in its
// menus run the chosen item's action on the main thread.
#include <memory>
#include <vector>

#include "platform/image.h"
#include "platform/menu.h"
#include "platform/string.h"

namespace platform {

// A view in the bar's window: its frame's origin within its superview.
struct View {
    double x = 0;
    double y = 0;
    std::shared_ptr<const View> superview;
};

class StatusItem {
  public:
    // As wide as the bar is high.
    static constexpr double kSquareLength = -2.0;
    // As wide as the item's content.
    static constexpr double kVariableLength = -1.0;

    double length() const;
    bool highlightMode() const;
    void setHighlightMode(bool highlight);
    std::shared_ptr<Menu> menu() const;
    void setMenu(std::shared_ptr<Menu> menu);
    std::shared_ptr<const Image> image() const;
    void setImage(std::shared_ptr<const Image> image);
    MaybeString toolTip() const;
    void setToolTip(const MaybeString& toolTip);
    // The item's own custom view; none unless one is given.
    std::shared_ptr<const View> view() const;
    void setView(std::shared_ptr<const View> view);

    struct State;
    explicit StatusItem(std::unique_ptr<State> state);
    ~StatusItem();

  private:
    friend class StatusBar;
    std::unique_ptr<State> state_;
};

class StatusBar {
  public:
    static StatusBar& system();

    // A new item at the end of the bar; it stays there until removed or until
    // its last owner lets it go.
    std::shared_ptr<StatusItem> statusItemWithLength(double length);
    void removeStatusItem(const std::shared_ptr<StatusItem>& item);
    // The items in the bar, in the order they were added.
    std::vector<std::shared_ptr<StatusItem>> statusItems() const;

    // The user chooses the item. Only an item that is shown can be chosen: an
    // enabled item with an action, in the menu of an item in the bar or in a
    // submenu reached through enabled items. Its action then runs on the main
    // thread, after this returns; returns whether the choice was made.
    bool choose(const std::shared_ptr<MenuItem>& item);

  private:
    StatusBar();
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
