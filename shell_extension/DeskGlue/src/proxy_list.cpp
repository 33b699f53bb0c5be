/*
 * Builds the list of proxy texts in two steps that share one vector: manualProxyList starts a
 * fresh list from the settings' five manual proxies, and appendScriptProxies then adds the
 * configuration script's entries after them. Both steps format an entry through hostAndPort.
 */
#include "proxy_list.h"

#include <array>
#include <functional>
#include <string>

namespace deskglue {
namespace {

// The port is written in decimal after a colon, e.g. host proxy and port 8080 give "proxy:8080".
platform::String hostAndPort(const platform::String& host, int port) {
    return host + u':' + platform::ascii(std::to_string(port));
}

}  // namespace

std::vector<platform::MaybeString> manualProxyList(const platform::ProxySettings& settings) {
    const std::array<std::reference_wrapper<const platform::ManualProxy>, 5> inOrder = {
        settings.http, settings.socks, settings.https, settings.ftp, settings.rtsp};
    std::vector<platform::MaybeString> list;
    for (const platform::ManualProxy& proxy : inOrder) {
        if (proxy.enabled && proxy.host && proxy.port)
            list.emplace_back(hostAndPort(*proxy.host, *proxy.port));
    }
    return list;
}

void appendScriptProxies(std::vector<platform::MaybeString>& list,
                         const std::vector<platform::ScriptProxy>& proxies) {
    for (const platform::ScriptProxy& proxy : proxies) {
        if (!proxy.host || !proxy.port) continue;
        platform::String entry = hostAndPort(*proxy.host, *proxy.port);
        // Credentials are added only when both are present; a user name without a password leaves
        // the entry bare. With user u, password p, host h and port 3128 the entry becomes
        // "u:p@h:3128".
        if (proxy.userName && proxy.password) {
            entry = *proxy.userName + u':' + *proxy.password + u'@' + entry;
        }
        list.emplace_back(std::move(entry));
    }
}

}  // namespace deskglue
