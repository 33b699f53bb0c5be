#pragma once
// A connection that carries HTTP as it is.
#include "connection.h"

namespace test_support {

class PlainConnection : public Connection {
  public:
    explicit PlainConnection(int socket) : socket_(socket) {}
    std::size_t receive(char* buffer, std::size_t size) override;
    bool send(std::string_view data) override;

  private:
    int socket_;
};

}  // namespace test_support
