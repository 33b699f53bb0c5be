/*
 * Checks that a path names a file that stat can reach, and starts a program detached with the
 * current environment plus the given overrides.
 */
#include "platform/launch.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "detached_spawn.h"
#include "platform/argument_vector.h"
#include "platform/path_text.h"

extern char** environ;

namespace platform {
namespace {

// Copies each inherited NAME=value entry unless the added set has that name, then appends the
// added ones, so an added name replaces the inherited value instead of appearing twice. An entry
// without '=' is taken whole as its name.
std::vector<std::string> mergedEnvironment(const Environment& added) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = fromUtf8Lenient(text.substr(0, text.find('=')));
        if (!added.contains(name)) entries.emplace_back(text);
    }
    for (const auto& [name, value] : added) entries.push_back(toUtf8(name) + "=" + toUtf8(value));
    return entries;
}

}  // namespace

// Returns nothing when the text is not path text or when stat fails on it.
std::optional<FileReference> FileReference::forPath(const String& path) {
    if (!isPathText(path)) return std::nullopt;
    const std::string spelled = toUtf8(path);
    struct stat info {};
    if (::stat(spelled.c_str(), &info) != 0) return std::nullopt;
    return FileReference(path);
}

// The program path is passed as argument zero and as the only argument. The call succeeds when
// spawnDetached returns 0.
bool launchApplication(const FileReference& application, const Environment& environment) {
    std::string program = toUtf8(application.path());
    std::vector<std::string> arguments{program};
    auto environmentTexts = mergedEnvironment(environment);
    auto argv = argumentVector(arguments);
    auto envp = argumentVector(environmentTexts);

    return detail::spawnDetached(program.c_str(), argv.data(), envp.data()) == 0;
}

}  // namespace platform
