// Showing a file in the desktop's file manager. The file managers take the
// request on the session bus (org.freedesktop.FileManager1.ShowItems); this
// build carries no D-Bus client, so the request is logged and dropped, with
// the reason why it could not be made.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/workspace.h"

namespace platform::workspace {
namespace {

bool hasSessionBus() {
    const char* address = secure_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = secure_getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

}  // namespace

bool selectFile(const MaybeString& path, const MaybeString&) {
    if (!path) return false;
    const char* reason = hasSessionBus() ? "no D-Bus client in this build" : "no session bus";
    log("Cannot show " + toUtf8(*path) + " in a file manager: " + reason);
    return false;
}

}  // namespace platform::workspace
