#include "CMBridge.h"

#include "CMHelper.h"
#include "RequestBody.h"
#include "ServerFiles.h"
#include "platform/boundary.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "platform/url_loading.h"

using platform::Descriptor;

std::optional<std::string> gServerPort;

namespace {

// The port, reading the port file while none is known.
const std::optional<std::string>& knownServerPort() {
    if (!gServerPort) gServerPort = mistrane::readServerPortFile();
    return gServerPort;
}

std::optional<std::string> serverData(const std::string& action, const PathList& paths) {
    const auto& port = knownServerPort();
    if (!port) return std::nullopt;
    // The port goes into the URL's authority: anything but digits could send
    // the paths to another host.
    if (!mistrane::isPortText(*port)) {
        platform::log("Server port is not a number: " + *port);
        return std::nullopt;
    }
    platform::UrlRequest request;
    request.url = "http://localhost:" + *port + "/actions";
    request.body = mistrane::requestBody(action, mistrane::pathFields(paths));
    const auto reply = platform::loadUrl(request);
    if (!reply || !platform::fromUtf8(reply->body)) return std::nullopt;
    return reply->body;
}

}  // namespace

extern "C" {

// No exception leaves these: the caller is the file manager.

bool isTalvenStarted() {
    return platform::guarded("isTalvenStarted", false,
                             [] { return mistrane::serverDriveExists(); });
}

std::optional<std::string> getServerPort() {
    return platform::guarded("getServerPort", std::optional<std::string>(),
                             [] { return knownServerPort(); });
}

std::string pathToQueryParams(const PathList& paths) {
    return platform::guarded("pathToQueryParams", std::string(),
                             [&] { return mistrane::pathFields(paths); });
}

std::optional<std::string> getServerDataFor(const std::string& action, const PathList& paths) {
    return platform::guarded("getServerDataFor", std::optional<std::string>(),
                             [&] { return serverData(action, paths); });
}

Descriptor GetContextMenuItemFor(const PathList& paths) {
    return platform::guarded("GetContextMenuItemFor", Descriptor(), [&]() -> Descriptor {
        platform::Pool pool;
        if (!mistrane::serverDriveExists()) {
            platform::log("Drive not started, exiting");
            return {};
        }
        const auto reply = serverData("menuItems", paths);
        if (!reply) return {};
        bool tooDeep = false;
        const auto items = mistrane::readMenuDescription(*reply, &tooDeep);
        if (tooDeep) {
            platform::log("Menu description nests deeper than " +
                          std::to_string(mistrane::deepestSubmenu) + " submenus");
        }
        if (!items) return {};
        Descriptor menu;
        CMHelperAECreateMenu(&menu);
        parseItems(*items, &menu);
        return menu;
    });
}

void ExecuteAction(const PathList& paths, std::int32_t commandId) {
    platform::guarded("ExecuteAction", [&] {
        platform::Pool pool;
        serverData("executeAction&data=" + std::to_string(commandId), paths);
    });
}

}  // extern "C"
