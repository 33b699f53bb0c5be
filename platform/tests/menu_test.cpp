// The menu model's insertion, removal and lookup rules.
#include "platform/menu.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace platform {
namespace {

// Builds an item with a no-op action and an empty key equivalent, then sets the tag. The default
// tag of 0 is the same as a separator's.
std::shared_ptr<MenuItem> item(const char16_t* title, int tag = 0) {
    auto made = MenuItem::make(
        String(title), [](MenuItem&) {}, String());
    made->setTag(tag);
    return made;
}

// Collects the titles in menu order so that a test can compare whole menus at once.
std::vector<String> titles(const Menu& menu) {
    std::vector<String> result;
    for (const auto& entry : menu.itemArray()) result.push_back(entry->title());
    return result;
}

TEST(MenuTest, NewItemsAndMenusHaveTheDefaults) {
    const auto made = item(u"A");
    EXPECT_TRUE(made->isEnabled());
    EXPECT_EQ(made->tag(), 0);
    EXPECT_TRUE(made->hasAction());
    EXPECT_FALSE(made->hasSubmenu());
    EXPECT_EQ(made->menu(), nullptr);
    // A new menu enables its items automatically.
    EXPECT_TRUE(Menu::make()->autoenablesItems());

    const auto separator = MenuItem::separatorItem();
    EXPECT_TRUE(separator->isSeparatorItem());
    EXPECT_EQ(separator->tag(), 0);
    EXPECT_FALSE(separator->hasAction());
    EXPECT_EQ(separator->title(), u"");
}

TEST(MenuTest, InsertsAtEveryPositionFromZeroToTheCount) {
    const struct {
        int index;
        std::vector<String> expected;
    } cases[] = {
        {0, {u"new", u"A", u"B"}},
        {1, {u"A", u"new", u"B"}},
        {2, {u"A", u"B", u"new"}},
    };
    // Each case starts from a fresh menu holding A and B, so the count is two and inserting at
    // index 2 appends.
    for (const auto& c : cases) {
        const auto menu = Menu::make();
        menu->insertItem(item(u"A"), 0);
        menu->insertItem(item(u"B"), 1);
        // insertItemWithTitle returns the item it made, already attached to this menu.
        const auto added = menu->insertItemWithTitle(String(u"new"), {}, String(u"n"), c.index);
        EXPECT_EQ(titles(*menu), c.expected) << "index " << c.index;
        EXPECT_EQ(added->menu(), menu);
        EXPECT_EQ(added->keyEquivalent(), u"n");
    }
}

TEST(MenuTest, RefusedInsertionsChangeNothing) {
    const auto other = Menu::make();
    const auto elsewhere = item(u"elsewhere");
    other->insertItem(elsewhere, 0);
    const struct {
        const char* name;
        std::function<void(Menu&)> insert;
    } cases[] = {
        {"index -1", [](Menu& m) { m.insertItem(item(u"x"), -1); }},
        {"index past the end", [](Menu& m) { m.insertItem(item(u"x"), 2); }},
        {"no title", [](Menu& m) { m.insertItemWithTitle(std::nullopt, {}, String(), 0); }},
        {"no key equivalent",
         [](Menu& m) { m.insertItemWithTitle(String(u"x"), {}, std::nullopt, 0); }},
        {"item in another menu", [&](Menu& m) { m.insertItem(elsewhere, 0); }},
        {"no item", [](Menu& m) { m.insertItem(nullptr, 0); }},
    };
    // Each refused insertion must throw and leave the menu holding only A.
    for (const auto& c : cases) {
        const auto menu = Menu::make();
        menu->insertItem(item(u"A"), 0);
        EXPECT_THROW(c.insert(*menu), Exception) << c.name;
        EXPECT_EQ(titles(*menu), std::vector<String>{u"A"}) << c.name;
    }
    // The refused insertion left the item in its first menu.
    EXPECT_EQ(elsewhere->menu(), other);
}

TEST(MenuTest, RemovalDetachesTheItems) {
    const auto menu = Menu::make();
    const auto a = item(u"A");
    const auto b = item(u"B");
    const auto c = item(u"C");
    menu->insertItem(a, 0);
    menu->insertItem(b, 1);
    menu->insertItem(c, 2);
    // Valid indices run from 0 to the count minus one, so both 3 and -1 throw for a menu of three
    // items.
    EXPECT_THROW(menu->removeItemAtIndex(3), Exception);
    EXPECT_THROW(menu->removeItemAtIndex(-1), Exception);
    menu->removeItemAtIndex(1);
    EXPECT_EQ(titles(*menu), (std::vector<String>{u"A", u"C"}));
    // Removal clears the item's menu, which lets it be inserted again below.
    EXPECT_EQ(b->menu(), nullptr);
    menu->insertItem(b, 0);  // free to go into a menu again

    // removeAllItems detaches every item. An empty menu then has no index 0 to remove.
    menu->removeAllItems();
    EXPECT_EQ(menu->numberOfItems(), 0);
    EXPECT_EQ(a->menu(), nullptr);
    EXPECT_THROW(menu->removeItemAtIndex(0), Exception);
}

TEST(MenuTest, ItemWithTagFindsTheFirstInMenuOrderInTheMenuItself) {
    const auto menu = Menu::make();
    const auto parent = item(u"parent", 1);
    const auto first = item(u"first", 7);
    menu->insertItem(parent, 0);
    menu->insertItem(first, 1);
    menu->insertItem(item(u"second", 7), 2);
    // The separator inserted at 0 shifts the others and has tag 0. itemWithTag searches only this
    // menu's own items in order, so the nested tag 9 is not found and the first of the two tag-7
    // items is returned.
    menu->insertItem(MenuItem::separatorItem(), 0);
    const auto submenu = Menu::make();
    submenu->insertItem(item(u"nested", 9), 0);
    parent->setSubmenu(submenu);

    EXPECT_EQ(menu->itemWithTag(7), first);
    EXPECT_TRUE(menu->itemWithTag(0)->isSeparatorItem());
    EXPECT_EQ(menu->itemWithTag(9), nullptr);
    EXPECT_EQ(menu->itemWithTag(-1), nullptr);
}

TEST(MenuTest, SetSubmenuReplacesAndDetachesTheOldOne) {
    const auto parent = item(u"parent");
    const auto old = Menu::make();
    parent->setSubmenu(old);
    // An attached submenu points back at its item through supermenuItem.
    EXPECT_EQ(old->supermenuItem(), parent);
    parent->setSubmenu(old);  // the same menu again: no change
    EXPECT_EQ(parent->submenu(), old);

    const auto replacement = Menu::make();
    parent->setSubmenu(replacement);
    EXPECT_EQ(parent->submenu(), replacement);
    EXPECT_EQ(old->supermenuItem(), nullptr);

    // A menu already under one item cannot be attached to another. The throw leaves its link to
    // parent unchanged.
    EXPECT_THROW(item(u"other")->setSubmenu(replacement), Exception);
    EXPECT_EQ(replacement->supermenuItem(), parent);

    // Passing nullptr detaches the current submenu and clears its back link.
    parent->setSubmenu(nullptr);
    EXPECT_FALSE(parent->hasSubmenu());
    EXPECT_EQ(replacement->supermenuItem(), nullptr);
}

TEST(MenuTest, ATitleIsAlwaysAString) {
    const auto made = item(u"A");
    // A null title is refused and the old title is kept.
    EXPECT_THROW(made->setTitle(std::nullopt), Exception);
    EXPECT_EQ(made->title(), u"A");
    made->setTitle(String(u"B"));
    EXPECT_EQ(made->title(), u"B");
}

}  // namespace
}  // namespace platform
