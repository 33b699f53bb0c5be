// The status bar model: its items, and the user's choices, which run on the
// main thread.
#include "platform/status_bar.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/main_thread.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Compares by shared_ptr identity, so it tells whether this exact item object is among those the
// system bar lists now.
bool inBar(const std::shared_ptr<StatusItem>& item) {
    const auto items = StatusBar::system().statusItems();
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Waits until everything posted to the main thread before has run.
void drainMainThread() {
    // ASSERT_EQ in a void helper only returns from the helper; the calling test goes on, but gtest
    // marks it failed.
    std::promise<void> done;
    MainThread::post([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(StatusBarTest, AnItemStaysInTheBarUntilRemovedOrLetGo) {
    auto kept = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
    auto removed = StatusBar::system().statusItemWithLength(StatusItem::kVariableLength);
    EXPECT_EQ(kept->length(), StatusItem::kSquareLength);
    EXPECT_TRUE(inBar(kept));
    EXPECT_TRUE(inBar(removed));
    StatusBar::system().removeStatusItem(removed);
    EXPECT_FALSE(inBar(removed));

    // Only the raw address is kept, so the bar's list can be checked without holding a reference
    // that would keep the item alive.
    const StatusItem* raw = kept.get();
    kept.reset();
    // After the last owner lets go, no listed item may have the old address, so dropping an item
    // takes it out of the bar.
    for (const auto& item : StatusBar::system().statusItems()) EXPECT_NE(item.get(), raw);
}

TEST(StatusBarTest, ANewItemIsBlank) {
    const auto item = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
    EXPECT_FALSE(item->highlightMode());
    EXPECT_EQ(item->menu(), nullptr);
    EXPECT_EQ(item->image(), nullptr);
    EXPECT_EQ(item->toolTip(), std::nullopt);
    EXPECT_EQ(item->view(), nullptr);
}

// A square status item in the system bar with an empty menu attached. Every action added through
// add reports into the one promise, so one instance records at most one choice; a second set_value
// on a std::promise throws.
struct ShownMenu {
    std::shared_ptr<StatusItem> statusItem =
        StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
    std::shared_ptr<Menu> menu = Menu::make();
    std::promise<std::pair<int, bool>> chosen;  // the sender's tag, and whether on the main thread

    ShownMenu() { statusItem->setMenu(menu); }

    // Inserting at numberOfItems() appends, so items keep the order they are added in. The action
    // captures this, so the ShownMenu must outlive any choice of its items.
    std::shared_ptr<MenuItem> add(Menu& into, int tag) {
        auto item = into.insertItemWithTitle(
            String(u"item"),
            [this](MenuItem& sender) {
                chosen.set_value({sender.tag(), MainThread::isCurrent()});
            },
            String(), into.numberOfItems());
        item->setTag(tag);
        return item;
    }
};

TEST(StatusBarTest, AChoiceRunsTheActionOnTheMainThread) {
    ShownMenu shown;
    const auto parent = shown.add(*shown.menu, 1);
    parent->setSubmenu(Menu::make());
    const auto child = shown.add(*parent->submenu(), 11);
    // The test body runs off the main thread, so a true in the result shows the action was moved
    // to the main thread and not called inline.
    EXPECT_FALSE(MainThread::isCurrent());

    // choose returns as soon as it accepts the item; the action's outcome arrives later through
    // the future, waited on for up to 10 s.
    ASSERT_TRUE(StatusBar::system().choose(child));
    auto result = shown.chosen.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    // Tag 11 of the submenu child, not 1 of its parent: only the chosen item's action runs.
    EXPECT_EQ(result.get(), std::make_pair(11, true));
}

// Each case prepares a fresh ShownMenu and returns an item that must be refused, so no action may
// run.
TEST(StatusBarTest, OnlyShownItemsCanBeChosen) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<MenuItem>(ShownMenu&)> prepare;
    } cases[] = {
        {"in no menu",
         [](ShownMenu&) {
             return MenuItem::make(
                 String(u"x"), [](MenuItem&) {}, String());
         }},
        {"menu not in the bar",
         [](ShownMenu& s) {
             // With the menu detached, the item still exists but is not shown through any status
             // item.
             s.statusItem->setMenu(nullptr);
             return s.add(*s.menu, 1);
         }},
        {"status item removed",
         [](ShownMenu& s) {
             StatusBar::system().removeStatusItem(s.statusItem);
             return s.add(*s.menu, 1);
         }},
        {"disabled",
         [](ShownMenu& s) {
             auto item = s.add(*s.menu, 1);
             item->setEnabled(false);
             return item;
         }},
        {"under a disabled parent",
         [](ShownMenu& s) {
             auto parent = s.add(*s.menu, 1);
             parent->setSubmenu(Menu::make());
             parent->setEnabled(false);
             return s.add(*parent->submenu(), 2);
         }},
        {"separator",
         [](ShownMenu& s) {
             auto separator = MenuItem::separatorItem();
             s.menu->insertItem(separator, 0);
             return separator;
         }},
        {"no action",
         [](ShownMenu& s) { return s.menu->insertItemWithTitle(String(u"x"), {}, String(), 0); }},
        {"none", [](ShownMenu&) { return std::shared_ptr<MenuItem>(); }},
    };
    for (const auto& c : cases) {
        ShownMenu shown;
        const auto item = c.prepare(shown);
        EXPECT_FALSE(StatusBar::system().choose(item)) << c.name;
        // Draining first gives an action that was posted anyway the chance to run, so the
        // zero-second wait then only looks at whether the promise was set.
        drainMainThread();
        EXPECT_EQ(shown.chosen.get_future().wait_for(0s), std::future_status::timeout) << c.name;
    }
}

TEST(StatusBarTest, AnActionMayChangeTheMenus) {
    ShownMenu shown;
    const auto item = shown.menu->insertItemWithTitle(
        String(u"x"),
        [&](MenuItem& sender) {
            // The action renames its own sender and inserts into the menu while its choice is
            // being dispatched.
            sender.setTitle(String(u"chosen"));
            shown.menu->insertItem(MenuItem::separatorItem(), 0);
            shown.chosen.set_value({sender.tag(), true});
        },
        String(), 0);
    ASSERT_TRUE(StatusBar::system().choose(item));
    auto result = shown.chosen.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(item->title(), u"chosen");
    // One item plus the separator the action inserted makes 2.
    EXPECT_EQ(shown.menu->numberOfItems(), 2);
}

}  // namespace
}  // namespace platform
