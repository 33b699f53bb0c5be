#pragma once

// Runs MacFUSE's uninstall script for this system's version, then the system
// installer on the package.
void installMacFuse(const char* packagePath);
