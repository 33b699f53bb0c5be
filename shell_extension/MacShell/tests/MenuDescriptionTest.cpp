/*
 * Tests `readMenuDescription` by turning each result into a text outline and comparing it with the
 * expected one. A parameterised table covers accepted shapes and replies that must give no menu.
 * Generated JSON then probes the depth limit `deepestSubmenu` and the item cap `mostMenuItems`.
 * Those tests also check the reason the reader reports through its `MenuRefusal` out-parameter.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "MenuDescription.h"

namespace mistrane {
namespace {

using Kind = MenuItemDescription::Kind;

// One line per item: depth in blanks, then kind, name, id and attributes.
void outline(const std::vector<MenuItemDescription>& items, int depth, std::string& out) {
    for (const auto& item : items) {
        // Two blanks per level, so a command inside one submenu starts with two spaces.
        out += std::string(depth * 2, ' ');
        if (item.kind == Kind::submenu) {
            out += "sub " + item.name + "\n";
            outline(item.items, depth + 1, out);
        } else {
            // Attributes are printed as a number, so the separator case can expect its exact
            // value.
            out += "cmd " + item.name + " " + std::to_string(item.commandId) + " " +
                   std::to_string(item.attributes) + "\n";
        }
    }
}

// This gives nullopt when the reader gives no menu, so the result compares directly with the
// case's optional outline.
std::optional<std::string> read(const std::string& json) {
    const auto items = readMenuDescription(json);
    if (!items) return std::nullopt;
    std::string out;
    outline(*items, 0, out);
    return out;
}

struct ReadCase {
    const char* what;
    std::string json;
    std::optional<std::string> outline;  // none: no menu
};

class MenuDescriptionRead : public testing::TestWithParam<ReadCase> {};

TEST_P(MenuDescriptionRead, GivesTheMenuOrNone) {
    const ReadCase& c = GetParam();
    // Printing `what` names the failing case.
    EXPECT_EQ(read(c.json), c.outline) << c.what;
}

// The expected outlines hold these rules. An item with `menuItems` is a submenu whatever its
// action or type. Items without a name, or with only a type and no action, are dropped. Action
// text counts by its leading number, and numbers are truncated and clamped, so 9.75 gives 9 and
// 1e300 gives 2147483647. Any field of the wrong type, or a malformed reply, gives no menu at all.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MenuDescriptionRead,
    testing::Values(
        ReadCase{"commands in order",
                 R"({"menuItems":[{"name":"Open","action":3},{"name":"Share","action":4}]})",
                 "cmd Open 3 0\ncmd Share 4 0\n"},
        ReadCase{"nested submenus",
                 R"({"menuItems":[{"name":"More","menuItems":[{"name":"A","action":7},
                    {"name":"Deeper","menuItems":[{"name":"B","action":8}]}]}]})",
                 "sub More\n  cmd A 7 0\n  sub Deeper\n    cmd B 8 0\n"},
        ReadCase{"submenu wins over action",
                 R"({"menuItems":[{"name":"S","action":1,"type":"-","menuItems":[]}]})", "sub S\n"},
        ReadCase{"submenu's type and action of any kind are not read",
                 R"({"menuItems":[{"name":"S","type":5,"action":[],"menuItems":[]},
                    {"name":"T","type":null,"menuItems":[{"name":"a","action":1}]}]})",
                 "sub S\nsub T\n  cmd a 1 0\n"},
        ReadCase{"separator", R"({"menuItems":[{"name":"","action":0,"type":"-"}]})",
                 "cmd  0 64\n"},
        ReadCase{"other type is plain", R"({"menuItems":[{"name":"x","action":1,"type":"--"}]})",
                 "cmd x 1 0\n"},
        ReadCase{"type alone is skipped", R"({"menuItems":[{"name":"x","type":"-"}]})", ""},
        ReadCase{"no name is skipped", R"({"menuItems":[{"action":1},{"name":"y","action":2}]})",
                 "cmd y 2 0\n"},
        ReadCase{"empty menu", R"({"menuItems":[]})", ""},
        ReadCase{"action text with letters", R"({"menuItems":[{"name":"a","action":" 12ab"}]})",
                 "cmd a 12 0\n"},
        ReadCase{"action text of letters", R"({"menuItems":[{"name":"a","action":"x12"}]})",
                 "cmd a 0 0\n"},
        ReadCase{"negative action text", R"({"menuItems":[{"name":"a","action":"-5"}]})",
                 "cmd a -5 0\n"},
        ReadCase{"booleans",
                 R"({"menuItems":[{"name":"t","action":true},{"name":"f","action":false}]})",
                 "cmd t 1 0\ncmd f 0 0\n"},
        ReadCase{"decimal number", R"({"menuItems":[{"name":"d","action":9.75}]})", "cmd d 9 0\n"},
        ReadCase{"huge number", R"({"menuItems":[{"name":"h","action":1e300}]})",
                 "cmd h 2147483647 0\n"},
        ReadCase{"non-ASCII name", "{\"menuItems\":[{\"name\":\"Caf\xC3\xA9\",\"action\":1}]}",
                 "cmd Caf\xC3\xA9 1 0\n"},
        ReadCase{"no menuItems", R"({"items":[]})", std::nullopt},
        ReadCase{"not an object", R"([{"name":"a","action":1}])", std::nullopt},
        ReadCase{"not JSON", "<html>500</html>", std::nullopt},
        ReadCase{"empty reply", "", std::nullopt},
        ReadCase{"cut short", R"({"menuItems":[{"name":"a","action":1})", std::nullopt},
        ReadCase{"non-UTF-8", "{\"menuItems\":[{\"name\":\"\xC3(\",\"action\":1}]}", std::nullopt},
        ReadCase{"menuItems is text", R"({"menuItems":"x"})", std::nullopt},
        ReadCase{"menuItems is null", R"({"menuItems":null})", std::nullopt},
        ReadCase{"item not an object", R"({"menuItems":[{"name":"a","action":1},3]})",
                 std::nullopt},
        ReadCase{"name a number", R"({"menuItems":[{"name":5,"action":1}]})", std::nullopt},
        ReadCase{"name null", R"({"menuItems":[{"name":null,"action":1}]})", std::nullopt},
        ReadCase{"type a number", R"({"menuItems":[{"name":"a","action":1,"type":1}]})",
                 std::nullopt},
        ReadCase{"action an array", R"({"menuItems":[{"name":"a","action":[1]}]})", std::nullopt},
        ReadCase{"action null", R"({"menuItems":[{"name":"a","action":null}]})", std::nullopt},
        ReadCase{"inner menuItems a number",
                 R"({"menuItems":[{"name":"a","action":1},{"name":"s","menuItems":4}]})",
                 std::nullopt}));

// Submenus nested depth levels below the menu, a command in the innermost.
std::string nested(int depth) {
    // For example, nested(1) is
    // {"menuItems":[{"name":"s","menuItems":[{"name":"leaf","action":1}]}]}.
    std::string json = R"({"menuItems":[)";
    for (int i = 0; i < depth; ++i) json += R"({"name":"s","menuItems":[)";
    json += R"({"name":"leaf","action":1})";
    for (int i = 0; i < depth; ++i) json += "]}";
    return json + "]}";
}

TEST(MenuDescriptionDepth, NestsAsDeepAsTheLimit) {
    // Starting from a refusal proves that the reader writes `none` on success.
    MenuRefusal refusal = MenuRefusal::tooDeep;
    const auto items = readMenuDescription(nested(deepestSubmenu), &refusal);
    ASSERT_TRUE(items);
    EXPECT_EQ(refusal, MenuRefusal::none);
    // Follows the single submenu at each level down to the leaf's list.
    const std::vector<MenuItemDescription>* level = &*items;
    for (int i = 0; i < deepestSubmenu; ++i) {
        ASSERT_EQ(level->size(), 1u);
        ASSERT_EQ(level->front().kind, Kind::submenu);
        level = &level->front().items;
    }
    ASSERT_EQ(level->size(), 1u);
    EXPECT_EQ(level->front().name, "leaf");
}

TEST(MenuDescriptionDepth, DeeperNestingGivesNoMenuAndSaysWhy) {
    // The test expects the limit to be at least 1000 levels.
    EXPECT_GE(deepestSubmenu, 1000);
    // Both one level past the limit and a far deeper nesting must be refused with `tooDeep`.
    for (const int depth : {deepestSubmenu + 1, 100000}) {
        MenuRefusal refusal = MenuRefusal::none;
        EXPECT_FALSE(readMenuDescription(nested(depth), &refusal)) << depth;
        EXPECT_EQ(refusal, MenuRefusal::tooDeep) << depth;
    }
    // A reply refused for a wrongly typed field must report `none`, so `tooDeep` is kept for depth
    // alone.
    MenuRefusal refusal = MenuRefusal::tooDeep;
    EXPECT_FALSE(readMenuDescription(R"({"menuItems":3})", &refusal));
    EXPECT_EQ(refusal, MenuRefusal::none);
}

// `commands` commands at the top and `submenus` submenus of one command each;
// items without a name, which are left out, between them all.
std::string wide(std::size_t commands, std::size_t submenus) {
    // For example, wide(1, 1) is
    // {"menuItems":[{"name":"c","action":1},{"action":2},{"name":"s","menuItems":[{"name":"c","action":1}]},{"action":3}]}.
    std::string json = R"({"menuItems":[)";
    for (std::size_t i = 0; i < commands; ++i) json += R"({"name":"c","action":1},{"action":2},)";
    for (std::size_t i = 0; i < submenus; ++i) {
        json += R"({"name":"s","menuItems":[{"name":"c","action":1}]},)";
    }
    return json + R"({"action":3}]})";
}

TEST(MenuDescriptionSize, ItemsUpToTheCapAreKeptSubmenusItemsCounted) {
    // Evenness makes `mostMenuItems / 2` exact, and the bounds keep the generated JSON small.
    static_assert(mostMenuItems >= 100 && mostMenuItems <= 5000);
    static_assert(mostMenuItems % 2 == 0);
    // Each pair counts exactly `mostMenuItems`, since a submenu counts as two: itself and its
    // command. So cap/2 submenus reach the cap, as do cap−2 commands plus one submenu. Nameless
    // items are not counted.
    for (const auto& [commands, submenus] :
         {std::pair{mostMenuItems, std::size_t{0}}, std::pair{std::size_t{0}, mostMenuItems / 2},
          std::pair{mostMenuItems - 2, std::size_t{1}}}) {
        // Starting from a refusal proves that success resets it to `none`.
        MenuRefusal refusal = MenuRefusal::tooManyItems;
        const auto items = readMenuDescription(wide(commands, submenus), &refusal);
        ASSERT_TRUE(items) << commands << " " << submenus;
        // The top level holds only the named commands and submenus, because the nameless fillers
        // are dropped.
        EXPECT_EQ(items->size(), commands + submenus);
        EXPECT_EQ(refusal, MenuRefusal::none);
    }
}

TEST(MenuDescriptionSize, OneItemPastTheCapGivesNoMenuAndSaysWhy) {
    // The counted totals are cap+1 commands, 1 + 2·(cap/2) = cap+1, 2·(cap/2+1) = cap+2, and
    // 435778 commands, which is far past a cap that is at most 5000.
    for (const auto& [commands, submenus] :
         {std::pair{mostMenuItems + 1, std::size_t{0}}, std::pair{std::size_t{1}, mostMenuItems / 2},
          std::pair{std::size_t{0}, mostMenuItems / 2 + 1}, std::pair{std::size_t{435778}, std::size_t{0}}}) {
        MenuRefusal refusal = MenuRefusal::none;
        EXPECT_FALSE(readMenuDescription(wide(commands, submenus), &refusal))
            << commands << " " << submenus;
        EXPECT_EQ(refusal, MenuRefusal::tooManyItems);
    }
}

}  // namespace
}  // namespace mistrane
