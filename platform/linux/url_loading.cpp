#include "platform/url_loading.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string_view>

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

size_t appendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

bool isHttps(const std::string& url) { return url.rfind("https:", 0) == 0; }

// Requests to this machine never go through a proxy, as on the desktop
// platform: a proxy cannot reach our local server, and what a request to it
// carries is no business of the proxy's. Hosts listed in no_proxy still are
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

}  // namespace

std::optional<UrlReply> loadUrl(const UrlRequest& request) {
    Easy easy = newEasy();
    if (!easy) return std::nullopt;
    CURL* handle = easy.get();
    UrlReply reply;
    const long seconds = static_cast<long>(request.timeout.count());
    bool set = curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // Redirects are followed, as the platform does, but never from https down to http.
    set = set && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                                  isHttps(request.url) ? "https" : "http,https") == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    const std::string direct = hostsReachedDirectly();
    set = set && curl_easy_setopt(handle, CURLOPT_NOPROXY, direct.c_str()) == CURLE_OK;
    // The time-out is one of inactivity, not of the whole transfer.
    set = set && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, seconds) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK;
    set = set && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body) == CURLE_OK;
    if (!request.certificateAuthorityFile.empty()) {
        set = set && curl_easy_setopt(handle, CURLOPT_CAINFO,
                                      request.certificateAuthorityFile.c_str()) == CURLE_OK;
    }
    if (request.body) {
        set = set && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                      static_cast<curl_off_t>(request.body->size())) == CURLE_OK;
        set = set && curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data()) == CURLE_OK;
    }
    if (!set || curl_easy_perform(handle) != CURLE_OK) return std::nullopt;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

}  // namespace platform
