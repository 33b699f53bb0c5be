// The status bar on a private session bus, as a panel sees it: the
// registration with the watcher, the dbusmenu methods, and what a missing
// watcher or bus does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <future>
#include <thread>

#include "platform/main_thread.h"
#include "platform/process_name.h"
#include "platform/status_bar.h"
#include "private_bus.h"
#include "status_notifier_panel.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_bus::eventually;
using tray_panel::StatusNotifierPanel;
using tray_panel::Variant;

void drainMainThread() {
    std::promise<void> done;
    MainThread::post([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

// Standard error, where the log's lines go, read back while the test runs.
class StderrCapture {
  public:
    // Points descriptor 2 at an anonymous temporary file and keeps a duplicate of the old
    // descriptor; anything written to descriptor 2, the log included, lands in the file.
    StderrCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        // Standard error is restored before the file is closed, so later output never goes to the
        // closed file.
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    std::string text() const {
        std::string content;
        char buffer[4096];
        ssize_t got = 0;
        // pread reads from offset 0 without moving the file offset that descriptor 2 shares, so
        // writers keep appending and each call returns the whole log so far.
        for (off_t at = 0; (got = pread(fileno(file_), buffer, sizeof buffer, at)) > 0; at += got) {
            content.append(buffer, std::size_t(got));
        }
        return content;
    }

  private:
    std::FILE* file_;
    int saved_;
};

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    // The search resumes one unit past each match, so overlapping matches count: countOf("aaa",
    // "aa") is 2.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A status item with a menu of three items (the second disabled) and a
// separator, registered with the panel's watcher.
struct ShownItem : ::testing::Test {
    // Each test gets its own private session bus. The panel is declared after the bus, so it is
    // built after it and destroyed before it.
    testing_bus::PrivateBus bus{testing_bus::Kind::session};
    StatusNotifierPanel panel{bus};
    std::shared_ptr<StatusItem> statusItem;
    std::shared_ptr<Menu> menu = Menu::make();
    // Written by the actions on the main thread; tests read it only through choices, which copies
    // it there.
    std::vector<int> chosen;  // main thread only
    // The bus name the item registered with the watcher; every panel call addresses the item by
    // it.
    std::string name;

    void SetUp() override {
        // The watcher runs before the item exists, so the one registration the assertion below
        // waits for comes from this fixture's item.
        panel.startWatcher();
        for (int tag = 1; tag <= 3; ++tag) {
            // Builds "Item 1" to "Item 3" at indexes 0 to 2 with tags 1 to 3; adding the tag to
            // u'0' gives the right digit only for tags up to 9.
            menu->insertItemWithTitle(String(u"Item ") + char16_t(u'0' + tag),
                                      [this](MenuItem& sender) { chosen.push_back(sender.tag()); },
                                      String(), tag - 1)
                ->setTag(tag);
        }
        menu->itemAtIndex(1)->setEnabled(false);
        // The separator goes at index 3, after the three items, so the idAt paths {0} to {3} reach
        // them in order.
        menu->insertItem(MenuItem::separatorItem(), 3);
        statusItem = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
        statusItem->setMenu(menu);
        ASSERT_TRUE(eventually([&] { return panel.registrations().size() == 1; }));
        name = panel.registrations().front();
    }

    // Drains first so actions posted by earlier clicks have run, then copies chosen on the main
    // thread, where it is written; the copy is returned by value through the future.
    std::vector<int> choices() {
        drainMainThread();
        std::promise<std::vector<int>> copy;
        MainThread::post([&] { copy.set_value(chosen); });
        return copy.get_future().get();
    }
};

TEST_F(ShownItem, EventsOnlyChooseItemsThatAreShownAndEnabled) {
    // idAt looks an item's id up by its path of indexes from the root menu.
    const int first = panel.idAt(name, {0});
    const int disabled = panel.idAt(name, {1});
    const int separator = panel.idAt(name, {3});
    // Clicks on a disabled item, a separator or the root id 0 are accepted as calls but choose
    // nothing, as the final check of choices shows; only an unknown id makes the call fail.
    EXPECT_TRUE(panel.click(name, disabled));
    EXPECT_TRUE(panel.click(name, separator));
    EXPECT_TRUE(panel.click(name, 0));
    EXPECT_FALSE(panel.click(name, 999999));

    // Hovering is no choice; an event group reports the unknown ids.
    const Variant errors = panel.callMenu(
        name, "EventGroup",
        g_variant_new_parsed("([(%i, 'hovered', <0>, uint32 0), (%i, 'clicked', <0>, uint32 0),"
                             " (999999, 'clicked', <0>, uint32 0)],)",
                             first, first),
        "(ai)");
    // The reply holds the ids the group did not know: only 999999, since both events for first
    // name a known id.
    ASSERT_TRUE(errors);
    gsize count = 0;
    const Variant ids(g_variant_get_child_value(errors.get(), 0));
    // The element size of 4 matches gint32; count is the number of ids.
    const auto* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids.get(), &count, 4));
    ASSERT_EQ(count, 1U);
    EXPECT_EQ(list[0], 999999);
    // Only the one clicked event on first chose anything, giving tag 1; the hover and the single
    // clicks above added nothing.
    EXPECT_EQ(choices(), std::vector<int>{1});
}

TEST_F(ShownItem, GroupPropertiesGiveTheNamesAskedForAndSkipUnknownIds) {
    const int first = panel.idAt(name, {0});
    const int disabled = panel.idAt(name, {1});
    // The label doubles the underscore, so "Re_named" is expected back as "Re__named".
    menu->itemAtIndex(0)->setTitle(String(u"Re_named"));
    // g_variant_new_strv with length -1 reads up to the null entry, so only "label" is asked for.
    const char* const names[] = {"label", nullptr};
    const Variant reply = panel.callMenu(
        name, "GetGroupProperties",
        g_variant_new_parsed("(%@ai, %@as)",
                             g_variant_new_parsed("[%i, %i, 424242]", first, disabled),
                             g_variant_new_strv(names, -1)),
        "(a(ia{sv}))");
    ASSERT_TRUE(reply);
    gchar* text = g_variant_print(reply.get(), FALSE);
    // Only the asked property comes back, the disabled item still reports its label, and 424242
    // has no entry at all.
    EXPECT_EQ(std::string(text), "([(" + std::to_string(first) + ", {'label': <'Re__named'>}), (" +
                                     std::to_string(disabled) + ", {'label': <'Item 2'>})],)");
    g_free(text);
}

TEST_F(ShownItem, AKeyEquivalentIsShownAsTheItemsShortcut) {
    // Inserting at 0 moves the fixture's items down one, so Item 1 is now at path {1}; the
    // upper-case "Q" is expected as Control, Shift and lower-case q.
    menu->insertItemWithTitle(String(u"Quit"), nullptr, String(u"Q"), 0);
    const int quit = panel.idAt(name, {0});
    const int plain = panel.idAt(name, {1});
    const char* const names[] = {"shortcut", nullptr};
    const Variant reply = panel.callMenu(
        name, "GetGroupProperties",
        g_variant_new_parsed("(%@ai, %@as)", g_variant_new_parsed("[%i, %i]", quit, plain),
                             g_variant_new_strv(names, -1)),
        "(a(ia{sv}))");
    ASSERT_TRUE(reply);
    gchar* text = g_variant_print(reply.get(), FALSE);
    EXPECT_EQ(std::string(text), "([(" + std::to_string(quit) +
                                     ", {'shortcut': <[['Control', 'Shift', 'q']]>}), (" +
                                     std::to_string(plain) + ", {})],)");
    g_free(text);
}

TEST_F(ShownItem, ALayoutBelowAnItemAndToALimitedDepth) {
    // Index 2 is "Item 3"; it gets a submenu with one child, so the layout below it has a second
    // level.
    const auto parent = menu->itemAtIndex(2);
    parent->setSubmenu(Menu::make());
    parent->submenu()->insertItemWithTitle(String(u"Child"), nullptr, String(), 0);
    const char* const none[] = {nullptr};
    const int id = panel.idAt(name, {2});
    // Any negative depth is the whole tree.
    for (const int depth : {-1, -2, std::numeric_limits<gint32>::min()}) {
        const Variant below = panel.callMenu(
            name, "GetLayout", g_variant_new("(ii^as)", id, depth, none), "(u(ia{sv}av))");
        ASSERT_TRUE(below) << depth;
        const Variant node(g_variant_get_child_value(below.get(), 1));
        gchar* text = g_variant_print(node.get(), FALSE);
        EXPECT_NE(std::string(text).find("'Child'"), std::string::npos) << depth << text;
        g_free(text);
    }
    // Depth 0 from the root id 0 gives the root node alone: its children array, the third field,
    // is empty.
    const Variant shallow = panel.callMenu(name, "GetLayout", g_variant_new("(ii^as)", 0, 0, none),
                                           "(u(ia{sv}av))");
    ASSERT_TRUE(shallow);
    const Variant root(g_variant_get_child_value(shallow.get(), 1));
    const Variant children(g_variant_get_child_value(root.get(), 2));
    EXPECT_EQ(g_variant_n_children(children.get()), 0U);
    // A layout below an id that names no item makes the call fail.
    EXPECT_FALSE(panel.callMenu(name, "GetLayout", g_variant_new("(ii^as)", 999999, -1, none),
                                "(u(ia{sv}av))"));
}

TEST_F(ShownItem, EventsAreRefusedWhileNoHostIsRegisteredWithTheWatcher) {
    const int first = panel.idAt(name, {0});
    // Clicking the root id 0 serves as a probe: it succeeds only while events are accepted, so
    // eventually waits for the item to reach each state.
    ASSERT_TRUE(eventually([&] { return panel.click(name, 0); }));
    panel.setHostRegistered(false);
    // The item learns of the host's absence asynchronously, so the refusal is polled for before
    // the real click.
    ASSERT_TRUE(eventually([&] { return !panel.click(name, 0); }));
    EXPECT_FALSE(panel.click(name, first));
    panel.setHostRegistered(true);
    ASSERT_TRUE(eventually([&] { return panel.click(name, 0); }));
    // Only this click, made after the host is back, chooses item 1; the refused one at the earlier
    // step ran nothing.
    EXPECT_TRUE(panel.click(name, first));
    EXPECT_EQ(choices(), std::vector<int>{1});
}

TEST_F(ShownItem, ArgumentsOfAnotherTypeAreRefused) {
    // Arguments of the wrong GVariant type make each call fail, and the click afterwards shows the
    // item still answers.
    EXPECT_FALSE(panel.callMenu(name, "GetLayout", g_variant_new("(s)", "0"), "(u(ia{sv}av))"));
    EXPECT_FALSE(panel.callMenu(name, "Event", g_variant_new("(is)", 0, "clicked"), "()"));
    EXPECT_FALSE(panel.callMenu(name, "GetGroupProperties", g_variant_new("(ii)", 0, 0),
                                "(a(ia{sv}))"));
    EXPECT_TRUE(panel.click(name, 0));
}

TEST_F(ShownItem, EachKindOfChangeIsAnnouncedWithItsSignal) {
    const struct {
        const char* signal;
        std::function<void()> change;
    } cases[] = {
        {"LayoutUpdated", [&] { menu->insertItemWithTitle(String(u"New"), nullptr, String(), 0); }},
        {"LayoutUpdated", [&] { menu->itemAtIndex(0)->setSubmenu(Menu::make()); }},
        {"ItemsPropertiesUpdated", [&] { menu->itemAtIndex(1)->setTitle(String(u"Renamed")); }},
        {"ItemsPropertiesUpdated", [&] { menu->itemAtIndex(1)->setEnabled(false); }},
        {"NewToolTip", [&] { statusItem->setToolTip(String(u"tip")); }},
        {"NewIcon", [&] { statusItem->setImage(std::make_shared<Image>(1, 1, std::vector<std::uint8_t>(4))); }},
    };
    for (const auto& entry : cases) {
        // Counting from the value before each change means earlier changes' signals cannot satisfy
        // a later case.
        const unsigned before = panel.signalCount(entry.signal);
        entry.change();
        EXPECT_TRUE(eventually([&] { return panel.signalCount(entry.signal) > before; })) << entry.signal;
    }
}

TEST_F(ShownItem, AnItemLeavesTheBusWithItsLastOwner) {
    ASSERT_TRUE(bus.hasOwner(name));
    // Dropping the fixture's only reference ends the item, and its bus name is then released.
    statusItem.reset();
    EXPECT_TRUE(eventually([&] { return !bus.hasOwner(name); }));
}

TEST(StatusNotifierTest, WithoutAWatcherTheItemsWaitAndOneLineIsLogged) {
    testing_bus::PrivateBus bus{testing_bus::Kind::session};
    StatusNotifierPanel panel{bus};
    // The capture starts before the items are made, so their log lines are caught.
    const StderrCapture log;
    const auto first = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
    const auto second = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
    // Two items and a menu change while no watcher runs must still produce a single warning line.
    first->setMenu(Menu::make());
    EXPECT_TRUE(eventually([&] { return countOf(log.text(), "No StatusNotifierWatcher") > 0; }));
    // The pause gives any repeated warning time to appear before the count is required to be
    // exactly one.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(countOf(log.text(), "No StatusNotifierWatcher"), 1) << log.text();

    // Registered names end in the process id and a further suffix.
    const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";

    // Starting the watcher late makes both waiting items register with it.
    panel.startWatcher();
    EXPECT_TRUE(eventually([&] { return panel.registrations().size() == 2; }));
    // rfind with position 0 only matches at the start, so this checks each name begins with the
    // prefix.
    for (const auto& registered : panel.registrations()) EXPECT_EQ(registered.rfind(prefix, 0), 0U);
}

// Panels keep an item's settings by its Id: the application's name, not the
// name of the program that runs it (a JVM's "java").
TEST(StatusNotifierTest, TheItemsIdIsTheNameTheApplicationGaveItsProcess) {
    testing_bus::PrivateBus bus{testing_bus::Kind::session};
    StatusNotifierPanel panel{bus};
    panel.startWatcher();
    const auto item = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
    ASSERT_TRUE(eventually([&] { return panel.registrations().size() == 1; }));
    const std::string before = panel.registrations().front();
    // Gives an empty string when the Id property cannot be read.
    const auto id = [&](const std::string& name) {
        const Variant value = panel.itemProperty(name, "Id");
        return value ? std::string(g_variant_get_string(value.get(), nullptr)) : std::string();
    };
    // program_invocation_short_name is glibc's short name of the running program.
    EXPECT_EQ(program_invocation_short_name, id(before));

    setProcessName(u"Pelloran");
    // Changing the tool tip after the rename leads to a second registration, and the new one
    // reports the new name as its Id.
    item->setToolTip(String(u"tip"));
    ASSERT_TRUE(eventually([&] { return panel.registrations().size() == 2; }));
    const std::string after = panel.registrations().back();
    EXPECT_NE(before, after);
    EXPECT_EQ("Pelloran", id(after));
    // The old bus name must go, so the item is shown only once.
    EXPECT_TRUE(eventually([&] { return !bus.hasOwner(before); })) << "shown once";
}

TEST(StatusNotifierTest, WithoutABusTheModelWorksAndOneLineIsLogged) {
    // Points the session bus at a path that does not exist; the last argument 1 overwrites any
    // existing value for the rest of the process.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const StderrCapture log;
    const auto start = std::chrono::steady_clock::now();
    const auto first = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
    const auto second = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
    const auto menu = Menu::make();
    first->setMenu(menu);
    menu->insertItemWithTitle(String(u"One"), nullptr, String(), 0);
    first->setToolTip(String(u"tip"));
    // None of the model calls above may wait long on the missing bus.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(eventually([&] { return countOf(log.text(), "No session bus") > 0; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(countOf(log.text(), "No session bus"), 1) << log.text();
    // The menu model keeps its items without a bus.
    EXPECT_EQ(menu->itemAtIndex(0)->title(), u"One");
}

}  // namespace
}  // namespace platform
