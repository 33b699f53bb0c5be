#include "CMBridge.h"

#include "CMHelper.h"
#include "RequestBody.h"
#include "ServerFiles.h"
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

}  // namespace

extern "C" {

bool isTalvenStarted() { return mistrane::serverDriveExists(); }

std::optional<std::string> getServerPort() { return knownServerPort(); }

std::string pathToQueryParams(const PathList& paths) { return mistrane::pathFields(paths); }

std::optional<std::string> getServerDataFor(const std::string& action, const PathList& paths) {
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
    request.body = mistrane::requestBody(action, pathToQueryParams(paths));
    const auto reply = platform::loadUrl(request);
    if (!reply || !platform::fromUtf8(reply->body)) return std::nullopt;
    return reply->body;
}

void parseItems(const std::vector<mistrane::MenuItemDescription>& items, Descriptor* menu) {
    for (const auto& item : items) {
        const platform::String name = platform::fromUtf8Lenient(item.name);
        if (item.kind == mistrane::MenuItemDescription::Kind::submenu) {
            Descriptor submenu;
            CMHelperAECreateMenu(&submenu);
            parseItems(item.items, &submenu);
            CMHelperAEAddSubmenuCommand(menu, name, &submenu);
            platform::disposeDesc(submenu);
        } else {
            CMHelperAEAddCommand(menu, name, item.commandId, item.attributes, nullptr);
        }
    }
}

Descriptor GetContextMenuItemFor(const PathList& paths) {
    platform::Pool pool;
    if (!mistrane::serverDriveExists()) {
        platform::log("Drive not started, exiting");
        return {};
    }
    const auto reply = getServerDataFor("menuItems", paths);
    if (!reply) return {};
    const auto items = mistrane::readMenuDescription(*reply);
    if (!items) return {};
    Descriptor menu;
    CMHelperAECreateMenu(&menu);
    parseItems(*items, &menu);
    return menu;
}

void ExecuteAction(const PathList& paths, std::int32_t commandId) {
    platform::Pool pool;
    getServerDataFor("executeAction&data=" + std::to_string(commandId), paths);
}

}  // extern "C"
