/*
 * Scans the actions in their given order and returns the first id whose exec annotations match,
 * otherwise the generic action.
 */
#include "polkit_exec_action.h"

namespace platform::detail {
namespace {

constexpr char kPathAnnotation[] = "org.freedesktop.policykit.exec.path";
constexpr char kFirstArgumentAnnotation[] = "org.freedesktop.policykit.exec.argv1";

bool runs(const PolkitAction& action, std::string_view program, const char* firstArgument) {
    const auto path = action.annotations.find(kPathAnnotation);
    if (path == action.annotations.end() || path->second != program) return false;
    const auto argument = action.annotations.find(kFirstArgumentAnnotation);
    // An action without the argv1 annotation matches whatever the arguments are. One with it never
    // matches a run without arguments (null firstArgument), and matches otherwise only on an equal
    // string.
    return argument == action.annotations.end() ||
           (firstArgument && argument->second == firstArgument);
}

}  // namespace

std::string execActionFor(const std::vector<PolkitAction>& actions, std::string_view program,
                          const char* firstArgument) {
    for (const auto& action : actions) {
        if (runs(action, program, firstArgument)) return action.id;
    }
    return kGenericExecAction;
}

}  // namespace platform::detail
