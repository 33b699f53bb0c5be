#pragma once
// The texts that proxies are configured with on Linux: the proxy environment
// variables ("http://user:secret@proxy:3128/", "proxy:3128") and the answers
// of PAC scripts ("PROXY a:1; SOCKS b:2; DIRECT").
#include <string_view>
#include <vector>

#include "platform/proxy_settings.h"

namespace platform {

// Null or empty: not enabled. Otherwise enabled, with the host and the port
// the text gives (a port only when written out); credentials are not kept.
ManualProxy parseProxyVariable(const char* value);

// One entry for each PROXY, HTTP, HTTPS, SOCKS, SOCKS4, SOCKS5 or DIRECT
// clause, in order; unknown clauses are left out.
std::vector<ScriptProxy> parsePacResult(std::string_view result);

}  // namespace platform
