#pragma once
// Synchronous URL loading: the calling thread waits until the whole reply has
// arrived or the request has failed. Server certificates are always verified.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The bounds of a load unless the request sets its own. An idle minute is
// the platform's usual time-out; no reply the system asks for (a menu, a
// script, a digest) comes near the size cap, and none is worth a longer wait.
inline constexpr std::chrono::seconds kDefaultIdleTimeout{60};
inline constexpr std::chrono::seconds kDefaultTotalTimeLimit{120};
inline constexpr std::size_t kDefaultMaxReplyBytes = 16 * 1024 * 1024;

struct UrlRequest {
    std::string url;
    // A request with a body is a POST of that body as a form; without, a GET.
    std::optional<std::string> body;
    // The request fails when the connection cannot be made, or no byte moves,
    // for this long.
    std::chrono::seconds timeout = kDefaultIdleTimeout;
    // PEM file of the certificate authorities to trust; empty: the system's.
    std::string certificateAuthorityFile;
    // The request fails when the whole exchange takes longer, however
    // steadily the bytes come.
    std::chrono::milliseconds totalTimeLimit = kDefaultTotalTimeLimit;
    // The request fails when the reply's body is larger.
    std::size_t maxReplyBytes = kDefaultMaxReplyBytes;
};

struct UrlReply {
    long status = 0;   // the HTTP status code, whatever it is
    std::string body;  // the body's bytes as received
};

// Why a load gave no reply.
enum class UrlFailure {
    cannotConnect,  // nothing listens there, or the host cannot be reached
    timedOut,       // a time limit passed
    replyTooLarge,  // the body is larger than the request allows
    other,          // the URL is not valid, the server is not trusted, the exchange broke
};

// No reply when the URL is not valid, the server cannot be reached or is not
// trusted, a time limit passes or the body is too large; `failure`, when
// given, then says which. A request to this machine (localhost, 127.0.0.0/8,
// ::1) never goes through a proxy and never follows a redirect to another
// machine.
std::optional<UrlReply> loadUrl(const UrlRequest& request, UrlFailure* failure = nullptr);

}  // namespace platform
