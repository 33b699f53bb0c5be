#pragma once

// Installs the FUSE package again with the system's package manager, after
// the pause that followed the other system's uninstall script (which has no
// counterpart here: the package manager replaces the installed files itself).
void installMacFuse(const char* packagePath);
