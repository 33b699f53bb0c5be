/*
 * Checks how the action that pkexec checks for is picked from the actions polkit lists, each a
 * name with annotations.
 */
#include "polkit_exec_action.h"

#include <gtest/gtest.h>

namespace {

using platform::detail::execActionFor;
using platform::detail::PolkitAction;

// Annotation keys naming a program's path and its first argument.
const std::string kPath = "org.freedesktop.policykit.exec.path";
const std::string kArgument = "org.freedesktop.policykit.exec.argv1";

// An action naming an argument matches only when the argument does; otherwise the first listed
// match wins, so tool beats tool.again. The prefix path and the unrelated key never match
// /opt/tool.
const std::vector<PolkitAction> kActions = {
    {"org.example.unrelated", {{"org.example.other", "/opt/tool"}}},
    {"org.example.tool.remove", {{kPath, "/opt/tool"}, {kArgument, "--remove"}}},
    {"org.example.tool", {{kPath, "/opt/tool"}}},
    {"org.example.tool.again", {{kPath, "/opt/tool"}}},
    {"org.example.prefix", {{kPath, "/opt/tool/sub"}}},
};

struct Case {
    const char* what;
    const char* program;
    const char* firstArgument;
    const char* expected;
};

// Anything without an exact path match falls back to the generic exec action, as does an empty
// action list.
TEST(PolkitExecAction, TheActionPkexecChecksForAProgram) {
    const Case cases[] = {
        {"the first action naming the program", "/opt/tool", "x", "org.example.tool"},
        {"no arguments", "/opt/tool", nullptr, "org.example.tool"},
        {"an action that also names the first argument", "/opt/tool", "--remove",
         "org.example.tool.remove"},
        {"a program no action names", "/opt/other", nullptr, "org.freedesktop.policykit.exec"},
        {"the path must match exactly", "/opt/tool/", nullptr, "org.freedesktop.policykit.exec"},
        {"an empty program", "", nullptr, "org.freedesktop.policykit.exec"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, execActionFor(kActions, c.program, c.firstArgument)) << c.what;
    }
    EXPECT_EQ("org.freedesktop.policykit.exec", execActionFor({}, "/opt/tool", nullptr))
        << "polkit named no actions";
}

}  // namespace
