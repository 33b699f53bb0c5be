// PAC scripts come from servers the system does not control. Each runs in a
// helper program of its own (PelloranPacRunner), which the library execs,
// confined as thumbnailers are but with the network for name resolution, under
// a wall-clock limit and a memory limit: a script that loops, eats memory or
// crashes costs one helper and holds up no other lookup, and nothing of the
// caller's process (a JVM's threads, locks and signal handlers) runs it.
#include <cstdio>
#include <string>

#include "confined/helper_program.h"
#include "confined/private_folder.h"
#include "confined/process.h"
#include "platform/proxy_settings.h"
#include "platform/regular_file.h"
#include "proxy_text.h"

namespace platform {
namespace {

// Real scripts are a few kilobytes and answer in milliseconds; a slow name
// lookup in one may take a few seconds.
constexpr std::size_t kMaxScriptBytes = 1024 * 1024;
constexpr confined::Limits kScriptLimits{std::chrono::seconds(5), rlim_t{512} << 20};
// An answer names a handful of proxies.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

bool writeFile(const std::string& path, const std::string& content) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

std::optional<std::vector<ScriptProxy>> proxiesFromAutoConfigurationScript(const String& script,
                                                                           const Url& target) {
    const std::string source = toUtf8(script);
    // pacparser reads C strings: a NUL would cut the script or the URL short.
    if (source.size() > kMaxScriptBytes || source.find('\0') != std::string::npos ||
        target.text.find('\0') != std::string::npos ||
        target.host.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::string runner = confined::helperProgram("PelloranPacRunner");
    const confined::PrivateFolder input("pac-script");
    const confined::PrivateFolder output("pac-answer");
    if (runner.empty() || !input.made() || !output.made()) return std::nullopt;
    const std::string scriptFile = input.file("script.js");
    const std::string answerFile = output.file("answer");
    if (!writeFile(scriptFile, source)) return std::nullopt;
    const confined::Confinement confinement{{scriptFile}, {output.path()}, true};
    if (confined::runConfined(runner, {runner, scriptFile, target.text, target.host, answerFile},
                              confinement, kScriptLimits) != confined::Outcome::succeeded) {
        return std::nullopt;
    }
    const auto answer = readRegularFile(answerFile, kMaxAnswerBytes, Links::refuse);
    if (!answer) return std::nullopt;
    return parsePacResult(*answer);
}

}  // namespace platform
