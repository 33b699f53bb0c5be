#pragma once
#include <cstdint>

// MacFUSE's uninstall script for a system version (0x1050 is 10.5.0).
const char* macFuseUninstallScript(std::int32_t systemVersion);
