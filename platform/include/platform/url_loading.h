#pragma once
// Synchronous URL loading: the calling thread waits until the whole reply has
// arrived or the request has failed. Server certificates are always verified.
#include <chrono>
#include <optional>
#include <string>

namespace platform {

struct UrlRequest {
    std::string url;
    // A request with a body is a POST of that body as a form; without, a GET.
    std::optional<std::string> body;
    // The request fails when the connection cannot be made, or no byte moves,
    // for this long.
    std::chrono::seconds timeout{60};
    // PEM file of the certificate authorities to trust; empty: the system's.
    std::string certificateAuthorityFile;
};

struct UrlReply {
    long status = 0;   // the HTTP status code, whatever it is
    std::string body;  // the body's bytes as received
};

// No reply when the URL is not valid, the server cannot be reached or is not
// trusted, or the time-out passes.
std::optional<UrlReply> loadUrl(const UrlRequest& request);

}  // namespace platform
