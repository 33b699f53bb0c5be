#pragma once
// The proxies reported for a URL, as "host:port" texts: the manual proxies of
// the settings in a fixed order (HTTP, SOCKS, HTTPS, FTP, RTSP), then those of
// the configuration script in its order, "user:password@host:port" when the
// script gives both credentials. Entries without host or port (a direct
// connection, an incomplete setting) add nothing; duplicates stay.
#include <vector>

#include "platform/proxy_settings.h"

namespace deskglue {

std::vector<platform::MaybeString> manualProxyList(const platform::ProxySettings& settings);

void appendScriptProxies(std::vector<platform::MaybeString>& list,
                         const std::vector<platform::ScriptProxy>& proxies);

}  // namespace deskglue
