/*
 * Checks that requestBody puts "action=" and the action ahead of the fields that pathFields
 * builds: one "path=" field per selected path, with reserved bytes percent-escaped. Every BodyCase
 * runs through the same assertion.
 */
#include <gtest/gtest.h>

#include "RequestBody.h"

namespace mistrane {
namespace {

// One table row: a label that also names the test, the selected paths, and the exact body
// expected.
struct BodyCase {
    const char* what;
    std::vector<std::string> paths;
    const char* body;
};

class MenuRequestBody : public testing::TestWithParam<BodyCase> {};

TEST_P(MenuRequestBody, EscapesEachPathAsOneField) {
    const BodyCase& c = GetParam();
    EXPECT_EQ(requestBody("menuItems", pathFields(c.paths)), c.body);
}

// With no paths the body still ends in the "&" after the action, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Selections, MenuRequestBody,
    testing::Values(BodyCase{"blank",
                             {"/Volumes/Data/My File.txt"},
                             "action=menuItems&path=/Volumes/Data/My%20File.txt"},
                    BodyCase{"ampersand", {"/a", "/b&c"}, "action=menuItems&path=/a&path=/b%26c"},
                    BodyCase{
                        "equals and semicolon", {"/x=1;y"}, "action=menuItems&path=/x%3D1%3By"},
                    BodyCase{"non-ASCII as UTF-8 bytes",
                             {"/tmp/Caf\xC3\xA9 \xE2\x82\xAC"},
                             "action=menuItems&path=/tmp/Caf%C3%A9%20%E2%82%AC"},
                    BodyCase{"kept characters",
                             {"/a-_.!~*'()/?:@$,Z9"},
                             "action=menuItems&path=/a-_.!~*'()/?:@$,Z9"},
                    BodyCase{"escaped punctuation",
                             {"/`+%#^[]{}<>\\|\""},
                             "action=menuItems&path=/%60%2B%25%23%5E%5B%5D%7B%7D%3C%3E%5C%7C%22"},
                    BodyCase{"control character", {"/a\nb"}, "action=menuItems&path=/a%0Ab"},
                    BodyCase{"no paths", {}, "action=menuItems&"}),
    [](const testing::TestParamInfo<BodyCase>& info) {
        // Parameter names may hold only letters, digits and underscores, so "equals and semicolon"
        // becomes "equals_and_semicolon".
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// The action text goes in unescaped, so "&data=-7" becomes a field of its own ahead of the path
// fields.
TEST(ActionRequestBody, CarriesTheCommandIdBeforeThePaths) {
    EXPECT_EQ(requestBody("executeAction&data=-7", pathFields({"/a b", "/c"})),
              "action=executeAction&data=-7&path=/a%20b&path=/c");
}

}  // namespace
}  // namespace mistrane
