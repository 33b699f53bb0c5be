/*
 * Checks the descriptor builders on their own, without a helper context. They cover the keys each
 * command record gets, how titles and modifiers are encoded, how items are appended and how a
 * submenu is copied. They also cover what CMHelperDumpAE prints, including a cut title and an
 * input that is no list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CMHelper.h"
#include "MenuRecords.h"

namespace mistrane {
namespace {

using platform::ascii;
using platform::Descriptor;
using platform::String;
namespace status = platform::status;
using namespace test;

// A command without an icon carries title, command id, attributes and modifiers; an icon path adds
// a fifth key, CMic, at the end.
TEST(CommandRecord, HasFourKeysWithoutIconAndFiveWithOne) {
    Descriptor plain;
    ASSERT_EQ(CMHelperAECreateCommand(&plain, ascii("Open"), 3, 0, nullptr), status::noErr);
    EXPECT_EQ(keysOf(plain), (std::vector<std::string>{"pnam", "cmcd", "cmat", "CMmd"}));

    const String icon = ascii("/icons/open.png");
    Descriptor withIcon;
    ASSERT_EQ(CMHelperAECreateCommand(&withIcon, ascii("Open"), 3, 0x40, &icon), status::noErr);
    EXPECT_EQ(keysOf(withIcon), (std::vector<std::string>{"pnam", "cmcd", "cmat", "CMmd", "CMic"}));
    EXPECT_EQ(titleOf(withIcon), "Open");
    EXPECT_EQ(integerOf(withIcon, "cmcd"), 3);
    EXPECT_EQ(integerOf(withIcon, "cmat"), 0x40);
}

// "Café" is four UTF-16 units, so the stored size must be exactly 8 bytes; a terminator would make
// it 10.
TEST(CommandRecord, TitleIsUtf16InMachineOrderWithoutTerminator) {
    Descriptor record;
    const String title = u"Caf\u00E9";
    ASSERT_EQ(CMHelperAECreateCommand(&record, title, 1, 0, nullptr), status::noErr);
    char16_t units[8] = {};
    platform::DescType type = 0;
    std::size_t size = 0;
    ASSERT_EQ(platform::getParamPtr(record, keys::name, platform::desc_type::wildCard, &type, units,
                                    sizeof units, &size),
              status::noErr);
    EXPECT_EQ(type, platform::desc_type::unicodeText);
    // Two bytes per unit, with no terminating zero unit.
    EXPECT_EQ(size, title.size() * 2);
    EXPECT_EQ(String(units, size / 2), title);
}

// Modifiers are stored as a 2-byte sInt16, so 0xFF is read back as the 16-bit value 0x00FF.
TEST(CommandRecord, ModifiersAreStoredAsSixteenBits) {
    Descriptor record;
    ASSERT_EQ(CMHelperAECreateCommandWithModifiers(&record, ascii("x"), 1, 0, nullptr, 0xFF),
              status::noErr);
    std::uint8_t bytes[4] = {};
    platform::DescType type = 0;
    std::size_t size = 0;
    ASSERT_EQ(platform::getParamPtr(record, keys::modifiers, platform::desc_type::wildCard, &type,
                                    bytes, sizeof bytes, &size),
              status::noErr);
    EXPECT_EQ(type, platform::desc_type::sInt16);
    ASSERT_EQ(size, 2u);
    std::uint16_t value = 0;
    // Copies the two bytes in machine order, the same order the builder wrote them in.
    std::memcpy(&value, bytes, 2);
    EXPECT_EQ(value, 0x00FF);
}

// Each add appends, so the items keep the order of the calls.
TEST(AddBuilders, AppendCopiesAtTheEnd) {
    Descriptor menu;
    ASSERT_EQ(CMHelperAECreateMenu(&menu), status::noErr);
    EXPECT_EQ(CMHelperAEAddCommand(&menu, ascii("A"), 1, 0, nullptr), status::noErr);
    EXPECT_EQ(CMHelperAEAddCommand(&menu, ascii("B"), 2, 0, nullptr), status::noErr);
    const auto items = itemsOf(menu);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(titleOf(items[0]), "A");
    EXPECT_EQ(titleOf(items[1]), "B");
}

// The add builders refuse a descriptor created with true here with wrongDataType, and no key is
// added to it.
TEST(AddBuilders, AFailedAppendLeavesTheTargetUnchanged) {
    Descriptor notAList;
    ASSERT_EQ(platform::createList(true, notAList), status::noErr);
    EXPECT_EQ(CMHelperAEAddCommand(&notAList, ascii("A"), 1, 0, nullptr), status::wrongDataType);
    EXPECT_TRUE(keysOf(notAList).empty());
}

// Adding a submenu leaves the caller's list intact. The caller may dispose it afterwards, and the
// item's own copy still holds the inner command.
TEST(AddBuilders, SubmenuStaysTheCallersAndTheItemKeepsItsCopy) {
    Descriptor submenu;
    CMHelperAECreateMenu(&submenu);
    CMHelperAEAddCommand(&submenu, ascii("Inner"), 7, 0, nullptr);
    Descriptor menu;
    CMHelperAECreateMenu(&menu);
    ASSERT_EQ(CMHelperAEAddSubmenuCommand(&menu, ascii("More"), &submenu), status::noErr);
    EXPECT_EQ(itemsOf(submenu).size(), 1u);
    platform::disposeDesc(submenu);

    const auto items = itemsOf(menu);
    ASSERT_EQ(items.size(), 1u);
    // A submenu item carries only a title and the cmsb key: no command id, attributes or
    // modifiers.
    EXPECT_EQ(keysOf(items[0]), (std::vector<std::string>{"pnam", "cmsb"}));
    const auto copy = submenuOf(items[0]);
    ASSERT_TRUE(copy);
    ASSERT_EQ(itemsOf(*copy).size(), 1u);
    EXPECT_EQ(titleOf(itemsOf(*copy)[0]), "Inner");
}

// Each command prints as "title: id". A submenu prints its title with an empty value, then its
// items indented by two spaces, then a blank line.
TEST(Dump, PrintsTheMenuAsAnIndentedTree) {
    Descriptor submenu;
    CMHelperAECreateMenu(&submenu);
    CMHelperAEAddCommand(&submenu, ascii("A"), 7, 0, nullptr);
    Descriptor menu;
    CMHelperAECreateMenu(&menu);
    CMHelperAEAddCommand(&menu, ascii("Open"), 3, 0, nullptr);
    CMHelperAEAddSubmenuCommand(&menu, ascii("More"), &submenu);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CMHelperDumpAE(&menu), status::noErr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open: 3\nMore: \n  A: 7\n\n");
}

// An empty list prints nothing at all. A 1200-unit title is printed as only its first 998
// characters, followed by ": 1".
TEST(Dump, EmptyListPrintsNothingAndLongTitlesAreCut) {
    Descriptor menu;
    CMHelperAECreateMenu(&menu);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CMHelperDumpAE(&menu), status::noErr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    CMHelperAEAddCommand(&menu, String(1200, u'x'), 1, 0, nullptr);
    testing::internal::CaptureStdout();
    CMHelperDumpAE(&menu);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(998, 'x') + ": 1\n");
}

// A default-constructed descriptor cannot be counted as a list, and the dump reports wrongDataType
// instead of printing.
TEST(Dump, ReportsAListThatCannotBeCounted) {
    const Descriptor notAList;
    EXPECT_EQ(CMHelperDumpAE(&notAList), status::wrongDataType);
}

}  // namespace
}  // namespace mistrane
