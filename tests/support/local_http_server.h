#pragma once
// A local web peer for tests: listens on 127.0.0.1, speaks HTTPS when given a
// TLS identity and plain HTTP otherwise, answers every request with one
// canned reply and records what it was asked.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "http_exchange.h"
#include "test_certificates.h"

namespace test_support {

class LocalHttpServer {
  public:
    // Port 0 takes any free port.
    explicit LocalHttpServer(Reply reply, std::optional<TlsIdentity> identity = std::nullopt,
                             std::uint16_t port = 0);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::uint16_t port() const;
    // Requests served so far; a client that gave up during the handshake made none.
    std::vector<RecordedRequest> requests() const;
    // The requests once there are at least `count`, or as many as came
    // within `limit`: for requests that a client sends in the background.
    std::vector<RecordedRequest> waitForRequests(std::size_t count,
                                                 std::chrono::milliseconds limit) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A port on 127.0.0.1 on which nothing listens.
std::uint16_t closedPort();

}  // namespace test_support
