/*
 * Reinstalls the FUSE package at the given path with the system package manager, after a
 * one-second pause.
 */
#include "install_macfuse.h"

#include <unistd.h>

#include "elevo_exec.h"
#include "platform/package_manager.h"
#include "settings.h"

void installMacFuse(const char* packagePath) {
    sleep(1);
    elevo_exec(elevo::systemCommand(platform::packageInstallCommand(packagePath)),
               platform::packageManagerEnvironment());
}
