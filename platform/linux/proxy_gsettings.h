#pragma once
// The desktop's proxy settings: GNOME's org.gnome.system.proxy in GSettings.
#include <optional>

#include "platform/proxy_settings.h"

namespace platform {

// None when the desktop keeps no proxy settings: the schema is not installed,
// or its mode is neither set by the user nor other than "none" by default.
std::optional<ProxySettings> desktopProxySettings();

}  // namespace platform
