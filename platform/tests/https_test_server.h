#pragma once
// A local HTTPS peer for tests: listens on 127.0.0.1, answers every request
// with one canned reply and records what it was asked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {

struct TlsIdentity {
    std::string certificateFile;
    std::string keyFile;
};

// Signed by testAuthorityFile(), for 127.0.0.1.
TlsIdentity trustedIdentity();
// Self-signed, for 127.0.0.1: no client trusts it.
TlsIdentity untrustedIdentity();
// The PEM file of the certificate authority behind trustedIdentity().
std::string testAuthorityFile();

class HttpsTestServer {
  public:
    struct Reply {
        int status = 200;
        std::string body;
    };
    struct Request {
        std::string line;  // "GET /path?query HTTP/1.1"
        std::string body;
    };

    // Port 0 takes any free port.
    HttpsTestServer(const TlsIdentity& identity, Reply reply, std::uint16_t port = 0);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::uint16_t port() const;
    // Requests served so far; a client that gave up during the handshake made none.
    std::vector<Request> requests() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::testing
