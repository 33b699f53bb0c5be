#pragma once
// The system's proxy settings, and the proxies that an automatic proxy
// configuration (PAC) script names for a URL.
#include <optional>
#include <string>
#include <vector>

#include "platform/string.h"
#include "platform/url.h"

namespace platform {

// One manually configured proxy. Enabled with no host or no port when the
// setting is on but incomplete.
struct ManualProxy {
    bool enabled = false;
    MaybeString host;
    std::optional<int> port;

    bool operator==(const ManualProxy&) const = default;
};

struct ProxySettings {
    ManualProxy http;
    ManualProxy socks;
    ManualProxy https;
    ManualProxy ftp;
    ManualProxy rtsp;
    bool autoConfigEnabled = false;
    MaybeString autoConfigUrl;  // the script's URL
};

// The settings in force now, read afresh on every call.
ProxySettings proxySettings();

// One proxy of a script's answer; a direct connection has neither host nor port.
struct ScriptProxy {
    MaybeString host;
    std::optional<int> port;
    MaybeString userName;
    MaybeString password;

    bool operator==(const ScriptProxy&) const = default;
};

// Runs the script for the target URL: the proxies it names, in its order, or
// none when the script does not run.
std::optional<std::vector<ScriptProxy>> proxiesFromAutoConfigurationScript(const String& script,
                                                                           const Url& target);

}  // namespace platform
