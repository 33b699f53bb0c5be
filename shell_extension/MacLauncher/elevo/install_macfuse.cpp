#include "install_macfuse.h"

#include <unistd.h>

#include "elevo_exec.h"
#include "platform/system_version.h"
#include "settings.h"
#include "uninstall_script.h"

void installMacFuse(const char* packagePath) {
    // A failed query counts as version 0.
    const std::int32_t version = platform::systemVersion().value_or(0);
    elevo_exec({elevo::systemPath(macFuseUninstallScript(version))});
    sleep(1);
    elevo_exec(
        {elevo::systemPath("/usr/sbin/installer"), "-pkg", packagePath, "-target", "LocalSystem"});
}
