#include "CMBridge.h"

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "CMHelper.h"
#include "RequestBody.h"
#include "ServerFiles.h"
#include "platform/boundary.h"
#include "platform/log.h"
#include "platform/log_limit.h"
#include "platform/pool.h"
#include "platform/url_loading.h"

using platform::Descriptor;
using platform::UrlFailure;
using platform::UrlRequest;

std::optional<std::string> gServerPort;

namespace {

// The file manager asks for the menu on its main thread, at every change of
// the selection. The server is on this machine and answers in milliseconds;
// one that takes longer shows no items this time rather than freeze the
// file manager.
constexpr std::chrono::milliseconds menuWait{250};
// A menu description is a few KiB.
constexpr std::size_t largestMenuReply = 64 * 1024;
// Action requests on their way at once; each waits for the server at most
// the platform's limits, so a server that never answers holds this many.
constexpr int mostPendingActions = 8;

// The port file's stamp when gServerPort was read from it. Main thread only.
std::optional<mistrane::FileStamp> gPortStamp;
// Set when nothing listened on the port: the next request reads the file
// again even if its stamp looks unchanged, as a server that rewrites it
// within the file system's time granularity leaves it.
std::atomic<bool> gPortRefused{false};
std::atomic<int> gPendingActions{0};

// The server's port, read again from its file whenever the file changed; an
// empty or invalid port is no server.
const std::optional<std::string>& knownServerPort() {
    const bool refused = gPortRefused.exchange(false);
    const auto stamp = mistrane::serverPortFileStamp();
    if (gServerPort && stamp == gPortStamp && !refused) return gServerPort;
    gPortStamp = stamp;
    gServerPort = stamp ? mistrane::readServerPortFile() : std::nullopt;
    // The port goes into the URL's authority: anything but digits could send
    // the paths to another host. An empty file is one the server is writing.
    if (gServerPort && !mistrane::isPortText(*gServerPort)) {
        if (!gServerPort->empty()) {
            platform::logLimited("server port", "Server port is not a number: " + *gServerPort);
        }
        gServerPort.reset();
    }
    return gServerPort;
}

std::optional<UrlRequest> serverRequest(const std::string& action, const PathList& paths) {
    const auto& port = knownServerPort();
    if (!port) return std::nullopt;
    UrlRequest request;
    request.url = "http://localhost:" + *port + "/actions";
    request.body = mistrane::requestBody(action, mistrane::pathFields(paths));
    return request;
}

std::string_view failureText(UrlFailure failure) {
    switch (failure) {
        case UrlFailure::cannotConnect:
            return "nothing listens on the server's port";
        case UrlFailure::timedOut:
            return "no answer in time";
        case UrlFailure::replyTooLarge:
            return "the reply is too large";
        case UrlFailure::other:
            break;
    }
    return "the exchange failed";
}

// The reply's body; none, with a line in the log (one per kind and second:
// a server that fails fails at every selection), when there is none.
std::optional<std::string> send(const UrlRequest& request, std::string_view what) {
    UrlFailure failure = UrlFailure::other;
    auto reply = platform::loadUrl(request, &failure);
    if (!reply) {
        if (failure == UrlFailure::cannotConnect) gPortRefused = true;
        const std::string_view why = failureText(failure);
        platform::logLimited(std::string(what) + ": " + std::string(why),
                             std::string(what) + " failed: " + std::string(why));
        return std::nullopt;
    }
    if (!platform::fromUtf8(reply->body)) {
        platform::logLimited(std::string(what) + ": not UTF-8",
                             std::string(what) + " failed: the reply is not UTF-8 text");
        return std::nullopt;
    }
    return std::move(reply->body);
}

void logRefusal(mistrane::MenuRefusal refusal) {
    if (refusal == mistrane::MenuRefusal::tooDeep) {
        platform::logLimited("menu too deep", "Menu description nests deeper than " +
                                                  std::to_string(mistrane::deepestSubmenu) +
                                                  " submenus");
    } else if (refusal == mistrane::MenuRefusal::tooManyItems) {
        platform::logLimited("menu too large", "Menu description holds more than " +
                                                   std::to_string(mistrane::mostMenuItems) +
                                                   " items");
    }
}

// The file manager's thread never waits for an action: the request goes out
// on a thread of its own, and its reply is not read anyway.
void sendInBackground(UrlRequest request) {
    if (gPendingActions.fetch_add(1) >= mostPendingActions) {
        --gPendingActions;
        platform::logLimited("action request dropped",
                             "Action request dropped: the server has not answered the earlier ones");
        return;
    }
    try {
        std::thread([request = std::move(request)] {
            platform::guarded("ExecuteAction request", [&] { send(request, "Action request"); });
            --gPendingActions;
        }).detach();
    } catch (...) {
        --gPendingActions;
        throw;
    }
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
                             [&]() -> std::optional<std::string> {
                                 const auto request = serverRequest(action, paths);
                                 if (!request) return std::nullopt;
                                 return send(*request, "Request");
                             });
}

Descriptor GetContextMenuItemFor(const PathList& paths) {
    return platform::guarded("GetContextMenuItemFor", Descriptor(), [&]() -> Descriptor {
        platform::Pool pool;
        if (!mistrane::serverDriveExists()) {
            platform::logLimited("drive", "Drive not started, exiting");
            return {};
        }
        auto request = serverRequest("menuItems", paths);
        if (!request) return {};
        request->totalTimeLimit = menuWait;
        request->maxReplyBytes = largestMenuReply;
        const auto reply = send(*request, "Menu request");
        if (!reply) return {};
        mistrane::MenuRefusal refusal = mistrane::MenuRefusal::none;
        const auto items = mistrane::readMenuDescription(*reply, &refusal);
        logRefusal(refusal);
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
        auto request = serverRequest("executeAction&data=" + std::to_string(commandId), paths);
        if (request) sendInBackground(std::move(*request));
    });
}

}  // extern "C"
