#pragma once
// The status-bar tray: one square status item with a menu that the server
// builds by tags, and a cache of the images shown in the item. One tray per
// process, reached through instance().
#include <jni.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/image.h"
#include "platform/menu.h"
#include "platform/status_bar.h"
#include "platform/string.h"

namespace deskglue {

class JorvTray : public std::enable_shared_from_this<JorvTray> {
  public:
    // The parent tag that names the top-level menu.
    static constexpr int kTopLevel = -1;

    // The virtual machine that menu choices call into; until one is recorded
    // they are dropped.
    static void setJVM(JavaVM* jvm);
    // The tray, made (and its item put into the status bar) on first use.
    static std::shared_ptr<JorvTray> instance();
    // Releases the tray (its item leaves the status bar) and forgets the
    // virtual machine; the next instance() makes a new, empty tray.
    static void dispose();

    const std::shared_ptr<platform::StatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<platform::Menu>& statusMenu() const { return statusMenu_; }

    // The call into Java for a chosen item; runs on the main thread.
    void sendAction(platform::MenuItem& sender);
    void removeAllItems();
    // Shows the image of the file; paths compare as exact texts, and each
    // path's image is loaded once. No image: the item keeps the one it had.
    void setImagePath(const platform::MaybeString& path);
    // The first item with the tag in the menu itself, else in its submenus in
    // menu order, each searched to its full depth.
    static std::shared_ptr<platform::MenuItem> itemWithTag(int tag, const platform::Menu& menu);
    std::shared_ptr<platform::MenuItem> itemWithTag(int tag) const;

    // The menu that new items for the parent tag go into: the top-level menu,
    // or the submenu of the parent item; none when there is no such submenu.
    std::shared_ptr<platform::Menu> menuForParent(int parentTag) const;
    void addMenuItem(platform::Menu& menu, int tag, const platform::MaybeString& title,
                     const platform::MaybeString& keyEquivalent, int position);
    void addSeparator(int position);
    // A new empty submenu, replacing the item's old one with its items.
    void createSubMenu(int tag);
    // Empties the item's submenu, which stays attached.
    void clearSubMenu(int tag);
    // The status item's location on screen: the sum of the frame origins of
    // its view and the view's superviews, in single precision; {0, 0} without
    // a view.
    std::pair<jint, jint> location() const;

    JorvTray();
    ~JorvTray();
    JorvTray(const JorvTray&) = delete;
    JorvTray& operator=(const JorvTray&) = delete;

  private:
    std::shared_ptr<platform::Menu> statusMenu_;
    std::shared_ptr<platform::StatusItem> statusItem_;
    std::mutex imagesLock_;
    std::map<platform::String, std::shared_ptr<const platform::Image>> images_;
};

}  // namespace deskglue
