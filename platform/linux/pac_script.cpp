// PAC scripts run with pacparser, one at a time: it keeps one JavaScript
// context for the whole process and is not thread-safe.
#include <pacparser.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/proxy_settings.h"
#include "proxy_text.h"

namespace platform {
namespace {

// A script's faults are the script's: nothing of them is printed.
int discardError(const char*, va_list) { return 0; }

std::mutex& pacparserLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::optional<std::vector<ScriptProxy>> proxiesFromAutoConfigurationScript(const String& script,
                                                                           const Url& target) {
    const std::string source = toUtf8(script);
    const std::lock_guard guard(pacparserLock());
    pacparser_set_error_printer(discardError);
    if (!pacparser_init()) return std::nullopt;
    std::optional<std::string> answer;
    if (pacparser_parse_pac_string(source.c_str())) {
        // The answer belongs to the script's context, which cleanup destroys.
        if (const char* found = pacparser_find_proxy(target.text.c_str(), target.host.c_str())) {
            answer = found;
        }
    }
    pacparser_cleanup();
    if (!answer) return std::nullopt;
    return parsePacResult(*answer);
}

}  // namespace platform
