#include "platform/url_loading.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "curl_url_parts.h"

namespace platform {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

Easy newEasy() {
    // Thread-safe since libcurl 7.84; later calls only count.
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return nullptr;
    return Easy(curl_easy_init());
}

struct Body {
    std::string& bytes;
    std::size_t limit;
};

// Taking less than offered ends the transfer with an error.
size_t appendBody(char* data, size_t size, size_t count, void* destination) {
    Body& body = *static_cast<Body*>(destination);
    const size_t offered = size * count;
    if (offered > body.limit - body.bytes.size()) return 0;
    body.bytes.append(data, offered);
    return offered;
}

bool isHttps(const std::string& url) { return url.rfind("https:", 0) == 0; }

bool isLoopbackAddress(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* inet = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(inet->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& inet6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&inet6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&inet6) && inet6.s6_addr[12] == 127;
    }
    return false;
}

// Whether the URL names this machine: localhost, 127.0.0.0/8 or ::1.
bool namesThisMachine(const std::string& url) {
    const CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    std::string host = curlUrlPart(parsed.get(), CURLUPART_HOST).value_or("");
    std::ranges::transform(host, host.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost" || host == "localhost.") return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        sockaddr_in6 inet6{};
        inet6.sin6_family = AF_INET6;
        const std::string bare = host.substr(1, host.size() - 2);
        return inet_pton(AF_INET6, bare.c_str(), &inet6.sin6_addr) == 1 &&
               isLoopbackAddress(reinterpret_cast<const sockaddr*>(&inet6));
    }
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    return inet_pton(AF_INET, host.c_str(), &inet.sin_addr) == 1 &&
           isLoopbackAddress(reinterpret_cast<const sockaddr*>(&inet));
}

// What a request to this machine carries (the selection's paths) stays on
// it: every connection, a redirect's included, must go to a loopback address.
curl_socket_t openLoopbackSocket(void*, curlsocktype, curl_sockaddr* address) {
    if (!isLoopbackAddress(&address->addr)) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Requests to this machine never go through a proxy, as on the desktop
// platform: a proxy cannot reach our local server, and what a request to it
// carries is no business of the proxy's. Hosts listed in no_proxy are
// reached directly too.
std::string hostsReachedDirectly() {
    const std::string loopback = "localhost,127.0.0.0/8,::1";
    const char* listed = std::getenv("no_proxy");
    if (!listed) listed = std::getenv("NO_PROXY");
    if (!listed || !*listed) return loopback;
    // A lone "*" means every host; in a list it would mean none.
    if (std::string_view(listed) == "*") return listed;
    return loopback + "," + listed;
}

UrlFailure failureOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            return UrlFailure::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return UrlFailure::timedOut;
        // The body's writer refuses bytes only past the cap.
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_WRITE_ERROR:
            return UrlFailure::replyTooLarge;
        default:
            return UrlFailure::other;
    }
}

}  // namespace

std::optional<UrlReply> loadUrl(const UrlRequest& request, UrlFailure* failure) {
    Easy easy = newEasy();
    if (!easy) {
        if (failure != nullptr) *failure = UrlFailure::other;
        return std::nullopt;
    }
    CURL* handle = easy.get();
    UrlReply reply;
    Body body{reply.body, request.maxReplyBytes};
    const long idleSeconds = static_cast<long>(request.timeout.count());
    const long totalMilliseconds = static_cast<long>(request.totalTimeLimit.count());
    bool set = curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // Redirects are followed, as the platform does, but never from https down to http.
    set = set && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                                  isHttps(request.url) ? "https" : "http,https") == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    if (namesThisMachine(request.url)) {
        // An empty proxy turns every proxy off, the environment's included.
        set = set && curl_easy_setopt(handle, CURLOPT_PROXY, "") == CURLE_OK;
        set = set && curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, openLoopbackSocket) ==
                         CURLE_OK;
    } else {
        const std::string direct = hostsReachedDirectly();
        set = set && curl_easy_setopt(handle, CURLOPT_NOPROXY, direct.c_str()) == CURLE_OK;
    }
    // The time-out is one of inactivity; the time limit bounds the whole exchange.
    set = set && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, idleSeconds) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, idleSeconds) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, totalMilliseconds) == CURLE_OK;
    // An announced length over the cap fails at once; an unannounced one when
    // the body passes it.
    set = set && curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                                  static_cast<curl_off_t>(request.maxReplyBytes)) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    if (!request.certificateAuthorityFile.empty()) {
        set = set && curl_easy_setopt(handle, CURLOPT_CAINFO,
                                      request.certificateAuthorityFile.c_str()) == CURLE_OK;
    }
    if (request.body) {
        set = set && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                      static_cast<curl_off_t>(request.body->size())) == CURLE_OK;
        set = set && curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data()) == CURLE_OK;
    }
    const CURLcode result = set ? curl_easy_perform(handle) : CURLE_FAILED_INIT;
    if (result != CURLE_OK) {
        if (failure != nullptr) *failure = failureOf(result);
        return std::nullopt;
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

}  // namespace platform
