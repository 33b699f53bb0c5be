// Proxy settings: the desktop's where it keeps them, else the standard proxy
// environment variables, where a PAC URL in auto_proxy turns automatic
// configuration on.
#include "platform/proxy_settings.h"

#include <cstdlib>

#include "proxy_gsettings.h"
#include "proxy_text.h"

namespace platform {
namespace {

// The lower-case name first, as curl and wget read them.
const char* variable(const char* lower, const char* upper) {
    const char* value = std::getenv(lower);
    return (value || !upper) ? value : std::getenv(upper);
}

ProxySettings environmentProxySettings() {
    ProxySettings settings;
    // Never HTTP_PROXY: a CGI program finds the client's "Proxy:" header there.
    settings.http = parseProxyVariable(variable("http_proxy", nullptr));
    settings.socks = parseProxyVariable(variable("all_proxy", "ALL_PROXY"));
    settings.https = parseProxyVariable(variable("https_proxy", "HTTPS_PROXY"));
    settings.ftp = parseProxyVariable(variable("ftp_proxy", "FTP_PROXY"));
    settings.rtsp = parseProxyVariable(variable("rtsp_proxy", "RTSP_PROXY"));
    const char* script = variable("auto_proxy", "AUTO_PROXY");
    if (script && *script) {
        settings.autoConfigEnabled = true;
        settings.autoConfigUrl = fromUtf8Lenient(script);
    }
    return settings;
}

}  // namespace

ProxySettings proxySettings() {
    if (auto desktop = desktopProxySettings()) return *desktop;
    return environmentProxySettings();
}

}  // namespace platform
