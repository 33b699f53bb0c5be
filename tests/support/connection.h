#pragma once
// The byte stream of one accepted connection, plain or TLS.
#include <cstddef>
#include <string_view>

namespace test_support {

class Connection {
  public:
    virtual ~Connection() = default;
    // Up to size bytes; 0 when the peer closed, failed, or stayed silent
    // past the socket's time-out.
    virtual std::size_t receive(char* buffer, std::size_t size) = 0;
    // False when not all of the data went out.
    virtual bool send(std::string_view data) = 0;
};

}  // namespace test_support
