/*
 * Drives the helper context that completes submenus and restores their items when the menu is
 * shown. An import appends a marker item to each submenu and registers the submenu's entries under
 * the marker's name. A populate event on a shown menu whose last item is a registered marker
 * deletes that item and applies the stored attributes and modifiers. Start and stop nest, install
 * and remove the application event handler, and clear the registrations on the last stop. The
 * record interface builds the same structures by hand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "CMHelper.h"
#include "MenuRecords.h"
#include "platform/menu_manager.h"
#include "platform/shown_menu.h"
#include "scratch_folder.h"

namespace mistrane {
namespace {

using platform::ascii;
using platform::Descriptor;
using platform::String;
namespace status = platform::status;
using namespace test;

constexpr char identifier[] = "com.mistrane.MistranePlugin";

// Builds the marker title the helper uses for a counter. For this identifier and counter 2 the
// result is 47 characters: 10 for the prefix, 27 for the identifier, 1 colon, 8 hex digits and the
// closing "!".
String marker(unsigned counter) {
    // 64 bytes is enough for the 47 characters plus the terminator.
    char name[64];
    std::snprintf(name, sizeof name, "!CMHelper:%s:%08x!", identifier, counter);
    return ascii(name);
}

class Helper : public testing::Test {
  protected:
    // Each case gets a fresh context, so marker counters start again from the first value.
    void SetUp() override { CMHelperInitialise(&context, identifier); }
    void TearDown() override { CMHelperDispose(&context); }

    // Commands get ids 1, 2, 3 and so on in the order of the titles.
    Descriptor menuOf(std::initializer_list<const char*> titles) {
        Descriptor menu;
        CMHelperAECreateMenu(&menu);
        std::int32_t id = 1;
        for (const char* title : titles)
            CMHelperAEAddCommand(&menu, ascii(title), id++, 0, nullptr);
        return menu;
    }

    // A 2x2 image the icon reader can decode.
    std::string iconFile() {
        // The icon is written into a scratch folder that the fixture owns.
        const auto path = (icons / "icon.png").string();
        // A 2x2 grey PNG.
        std::ofstream(path, std::ios::binary) << std::string(
            "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x02\x08\x02\0\0\0\xfd\xd4\x9a\x73"
            "\0\0\0\x0eIDAT\x78\x9c\x63\xa8\x07\x03\x06\x08\x05\0\x29\xba\x05\xf5\x17\xf4\xe9\x3a"
            "\0\0\0\0IEND\xae\x42\x60\x82",
            71);
        // The explicit length of 71 is needed because the bytes contain zeros, and a string built
        // from the literal alone would stop at the first one.
        return path;
    }

    CMHelperContext context;
    ScratchFolder icons{"mistrane-icons"};
};

// With no submenus the import registers nothing and leaves the item records with the keys they
// had.
TEST_F(Helper, AMenuWithoutSubmenusIsLeftAsItIs) {
    Descriptor menu = menuOf({"A", "B"});
    const Descriptor before = menu;
    EXPECT_EQ(CMHelperImportAE(&context, &menu), status::noErr);
    EXPECT_TRUE(context.submenus.empty());
    const auto items = itemsOf(menu);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(keysOf(items[0]), keysOf(itemsOf(before)[0]));
    EXPECT_EQ(submenuOf(items[0]), std::nullopt);
}

// The submenu's three items gain a fourth: the marker, with attribute 0x80 and no command id. Its
// registration holds one entry per original item.
TEST_F(Helper, ASubmenuGetsItsMarkerLastAndOneEntryPerItem) {
    const Descriptor submenu = menuOf({"A", "B", "C"});
    Descriptor menu = menuOf({"Top"});
    CMHelperAEAddSubmenuCommand(&menu, ascii("More"), &submenu);
    ASSERT_EQ(CMHelperImportAE(&context, &menu), status::noErr);

    const auto completed = submenuOf(itemsOf(menu)[1]);
    ASSERT_TRUE(completed);
    const auto items = itemsOf(*completed);
    ASSERT_EQ(items.size(), 4u);
    // The top-level import uses counter 1, so the first submenu gets 2.
    const String name = marker(2);  // the import itself took 1
    EXPECT_EQ(name.size(), 47u);
    EXPECT_EQ(titleOf(items[3]), platform::toUtf8(name));
    EXPECT_EQ(integerOf(items[3], "cmat"), 0x80);
    EXPECT_EQ(integerOf(items[3], "cmcd"), std::nullopt);
    ASSERT_EQ(context.submenus.count(name), 1u);
    EXPECT_EQ(context.submenus[name]->size(), 3u);
}

// Counters go in the order the submenu items are met. The import uses 1, Outer 2, the Inner copy
// nested in Outer 3, and Second 4.
TEST_F(Helper, SubmenusTakeConsecutiveCountersAndInnerOnesRegisterFirst) {
    const Descriptor inner = menuOf({"X"});
    Descriptor outer = menuOf({"Y"});
    CMHelperAEAddSubmenuCommand(&outer, ascii("Inner"), &inner);
    Descriptor menu;
    CMHelperAECreateMenu(&menu);
    CMHelperAEAddSubmenuCommand(&menu, ascii("Outer"), &outer);
    CMHelperAEAddSubmenuCommand(&menu, ascii("Second"), &inner);
    ASSERT_EQ(CMHelperImportAE(&context, &menu), status::noErr);
    // Top 1, Outer 2, Inner 3, Second 4.
    ASSERT_EQ(context.submenus.size(), 3u);
    // Outer's entries cover Y and the Inner submenu item; its marker is not counted.
    EXPECT_EQ(context.submenus.at(marker(2))->size(), 2u);  // Y and the Inner item
    EXPECT_EQ(context.submenus.at(marker(3))->size(), 1u);
    EXPECT_EQ(context.submenus.at(marker(4))->size(), 1u);
    const auto outerItems = itemsOf(*submenuOf(itemsOf(menu)[0]));
    ASSERT_EQ(outerItems.size(), 3u);
    // The nested Inner copy holds X plus its own marker.
    EXPECT_EQ(itemsOf(*submenuOf(outerItems[1])).size(), 2u);
}

// Two entries name the same icon file and it is read only once: one cached icon, with the same
// icon value on both entries. A missing file leaves the entry's icon at 0.
TEST_F(Helper, EntriesCarryModifiersAttributesAndCachedIcons) {
    const String icon = platform::fromUtf8Lenient(iconFile());
    const String missing = ascii("/nonexistent/icon.png");
    Descriptor submenu;
    CMHelperAECreateMenu(&submenu);
    CMHelperAEAddCommandWithModifiers(&submenu, ascii("A"), 1, 0x40, &icon, 3);
    CMHelperAEAddCommand(&submenu, ascii("B"), 2, 0, &icon);
    CMHelperAEAddCommand(&submenu, ascii("C"), 3, 0, &missing);
    Descriptor wide;
    CMHelperAECreateCommand(&wide, ascii("D"), 4, 0, nullptr);
    const std::uint16_t nineBits = 0x1FF;
    // Writes a modifier value wider than eight bits straight into the record, bypassing the
    // builders.
    platform::putParamPtr(wide, keys::modifiers, platform::desc_type::sInt16, &nineBits, 2);
    platform::putDesc(submenu, 0, wide);
    Descriptor menu;
    CMHelperAECreateMenu(&menu);
    CMHelperAEAddSubmenuCommand(&menu, ascii("More"), &submenu);

    const std::size_t readBefore = platform::iconFamiliesRead();
    ASSERT_EQ(CMHelperImportAE(&context, &menu), status::noErr);
    EXPECT_EQ(platform::iconFamiliesRead(), readBefore + 1);
    ASSERT_EQ(context.icons.size(), 1u);

    const auto& entries = *context.submenus.at(marker(2));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]->modifiers, 3);
    EXPECT_EQ(entries[0]->attributes, 0x40);
    EXPECT_NE(entries[0]->icon, 0u);
    EXPECT_EQ(entries[1]->icon, entries[0]->icon);
    EXPECT_EQ(entries[2]->icon, 0u);
    // Of the nine-bit value 0x1FF, the entry's low eight bits come out as 0xFF.
    EXPECT_EQ(static_cast<std::uint8_t>(entries[3]->modifiers), 0xFF);
}

// Populate removes the marker, leaving two items. It puts back the 0x40 attribute and the
// modifiers 5 on the first item, and leaves the second at 0.
TEST_F(Helper, PopulateDeletesTheMarkerAndAppliesTheEntries) {
    Descriptor submenu;
    CMHelperAECreateMenu(&submenu);
    CMHelperAEAddCommandWithModifiers(&submenu, ascii("A"), 1, 0x40, nullptr, 5);
    CMHelperAEAddCommand(&submenu, ascii("B"), 2, 0, nullptr);
    Descriptor menu;
    CMHelperAECreateMenu(&menu);
    CMHelperAEAddSubmenuCommand(&menu, ascii("More"), &submenu);
    ASSERT_EQ(CMHelperImportAE(&context, &menu), status::noErr);
    CMHelperStart(&context);

    platform::ManagedMenu shown = platform::menuFromCommandList(*submenuOf(itemsOf(menu)[0]));
    // The file manager builds the item without the helper's own values.
    shown.changeItemAttributes(1, 0, 0xFFFFFFFF);
    platform::Event populate{{platform::eventClassMenu, platform::eventMenuPopulate}, &shown};
    // The handler reports eventNotHandled even after changing the menu, so the event still reaches
    // other handlers.
    EXPECT_EQ(platform::sendApplicationEvent(populate), status::eventNotHandled);
    ASSERT_EQ(shown.countItems(), 2);
    EXPECT_EQ(shown.item(1).attributes, 0x40u);
    EXPECT_EQ(shown.item(1).modifiers, 5);
    EXPECT_EQ(shown.item(2).attributes, 0u);

    // A second populate finds no marker.
    shown.setItemModifiers(1, 0);
    platform::sendApplicationEvent(populate);
    EXPECT_EQ(shown.item(1).modifiers, 0);
    CMHelperStop(&context);
}

// A shown menu whose last item must not be taken for one of this helper's markers.
struct ForeignMenu {
    const char* what;
    std::uint32_t lastAttributes;
    const char* lastTitle;
};

class PopulateOfAForeignMenu : public Helper, public testing::WithParamInterface<ForeignMenu> {};

TEST_P(PopulateOfAForeignMenu, ChangesNothing) {
    // Registers an entry under marker(9) so that a correct title on its own could match.
    context.submenus[marker(9)] =
        std::make_shared<CMHelperEntries>(CMHelperEntries{CMHelperItemEntry{0, 4, 0x40}});
    platform::ManagedMenu menu;
    platform::ManagedMenu::Item first;
    first.text = ascii("A");
    menu.appendItem(first);
    platform::ManagedMenu::Item last;
    last.text = ascii(GetParam().lastTitle);
    last.attributes = GetParam().lastAttributes;
    menu.appendItem(last);
    platform::Event populate{{platform::eventClassMenu, platform::eventMenuPopulate}, &menu};
    EXPECT_EQ(CMHelperMenuEventHandler(nullptr, &populate, &context), status::eventNotHandled);
    ASSERT_EQ(menu.countItems(), 2);
    EXPECT_EQ(menu.item(1).modifiers, 0);
}

// One case has the marker attribute but another identifier. The other has this helper's registered
// title but no 0x80 attribute. Neither may change the menu.
INSTANTIATE_TEST_SUITE_P(
    Menus, PopulateOfAForeignMenu,
    testing::Values(ForeignMenu{"unregistered", 0x80, "!CMHelper:other:00000001!"},
                    ForeignMenu{"not a section header", 0,
                                "!CMHelper:com.mistrane.MistranePlugin:00000009!"}));

// An empty menu and an event without a menu both leave the handler with nothing to do.
TEST_F(Helper, PopulateOfAnEmptyMenuOrAnotherEventChangesNothing) {
    platform::ManagedMenu empty;
    platform::Event populate{{platform::eventClassMenu, platform::eventMenuPopulate}, &empty};
    EXPECT_EQ(CMHelperMenuEventHandler(nullptr, &populate, &context), status::eventNotHandled);
    platform::Event noMenu{{platform::eventClassMenu, platform::eventMenuPopulate}, nullptr};
    EXPECT_EQ(CMHelperMenuEventHandler(nullptr, &noMenu, &context), status::eventNotHandled);
}

// Two starts need two stops. Only the last stop removes the handler, clears the registered
// submenus and nulls the handler.
TEST_F(Helper, StartsNestAndTheLastStopRemovesTheHandler) {
    const std::size_t before = platform::applicationEventHandlerCount();
    context.submenus[marker(1)] = std::make_shared<CMHelperEntries>();
    CMHelperStart(&context);
    CMHelperStart(&context);
    CMHelperStop(&context);
    EXPECT_EQ(platform::applicationEventHandlerCount(), before + 1);
    EXPECT_EQ(context.submenus.size(), 1u);
    CMHelperStop(&context);
    EXPECT_EQ(platform::applicationEventHandlerCount(), before);
    EXPECT_TRUE(context.submenus.empty());
    EXPECT_EQ(context.handler, nullptr);

    // A stop with no start left keeps startCount at 0 and still clears the registrations.
    context.submenus[marker(2)] = std::make_shared<CMHelperEntries>();
    CMHelperStop(&context);
    EXPECT_EQ(context.startCount, 0);
    EXPECT_TRUE(context.submenus.empty());
}

// Dispose must remove a handler that a start installed, or the handler would outlive its context.
TEST_F(Helper, DisposeRemovesAnInstalledHandler) {
    const std::size_t before = platform::applicationEventHandlerCount();
    CMHelperStart(&context);
    CMHelperDispose(&context);
    EXPECT_EQ(platform::applicationEventHandlerCount(), before);
    // Initialises again so that TearDown's dispose has a live context to work on.
    CMHelperInitialise(&context, identifier);
}

// A submenu made through the record interface takes the next counter, 1 on a fresh context. Items
// added straight to its list get empty entries, while the helper's own add records an entry and
// leaves CMmd out of the record. Inserting it registers the marker and appends it as a fourth
// item. After disposal a populate still applies the modifiers 2 to the helper's item only.
TEST_F(Helper, RecordInterfaceLinesEntriesUpWithItems) {
    CMHelperSubmenu submenu;
    ASSERT_EQ(CMHelperCreateSubmenu(&context, &submenu), status::noErr);
    EXPECT_EQ(submenu.markerName, marker(1));
    CMHelperAEAddCommand(&submenu.list, ascii("Foreign 1"), 1, 0, nullptr);
    CMHelperAEAddCommand(&submenu.list, ascii("Foreign 2"), 2, 0, nullptr);
    ASSERT_EQ(CMHelperAddCommandWithModifiers(&submenu, ascii("Mine"), 3, 0x40, nullptr, 2),
              status::noErr);
    ASSERT_EQ(submenu.entries->size(), 3u);
    // Empty entries hold the items' places, so entries line up with items by index.
    EXPECT_FALSE((*submenu.entries)[0]);
    EXPECT_FALSE((*submenu.entries)[1]);
    EXPECT_EQ((*submenu.entries)[2]->modifiers, 2);
    EXPECT_EQ(keysOf(itemsOf(submenu.list)[2]), (std::vector<std::string>{"pnam", "cmcd", "cmat"}));

    Descriptor parent;
    CMHelperAECreateMenu(&parent);
    ASSERT_EQ(CMHelperInsertSubmenu(&submenu, &parent, ascii("Mine")), status::noErr);
    EXPECT_EQ(context.submenus.count(marker(1)), 1u);
    const auto inserted = itemsOf(*submenuOf(itemsOf(parent)[0]));
    ASSERT_EQ(inserted.size(), 4u);
    EXPECT_EQ(titleOf(inserted[3]), platform::toUtf8(marker(1)));
    EXPECT_EQ(CMHelperDisposeSubmenu(&submenu), status::noErr);

    platform::ManagedMenu shown = platform::menuFromCommandList(*submenuOf(itemsOf(parent)[0]));
    platform::Event populate{{platform::eventClassMenu, platform::eventMenuPopulate}, &shown};
    CMHelperMenuEventHandler(nullptr, &populate, &context);
    ASSERT_EQ(shown.countItems(), 3);
    EXPECT_EQ(shown.item(3).modifiers, 2);
    // The items added directly to the list keep the modifiers the shown menu gave them.
    EXPECT_EQ(shown.item(1).modifiers, 0);
}

}  // namespace
}  // namespace mistrane
