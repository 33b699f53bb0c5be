#pragma once
// Which polkit action pkexec checks before it runs a program: the first
// action whose org.freedesktop.policykit.exec.path annotation names the
// program (and, when it also has org.freedesktop.policykit.exec.argv1, whose
// value is the program's first argument), else the generic one.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

inline constexpr char kGenericExecAction[] = "org.freedesktop.policykit.exec";

struct PolkitAction {
    std::string id;
    std::map<std::string, std::string> annotations;
};

// `firstArgument` null: the program is run without arguments.
std::string execActionFor(const std::vector<PolkitAction>& actions, std::string_view program,
                          const char* firstArgument);

}  // namespace platform::detail
