#pragma once
// A connection that carries HTTP inside TLS, as the server's side of the
// handshake.
#include <openssl/ssl.h>

#include "connection.h"
#include "test_certificates.h"

namespace test_support {

// What every TLS connection of one server presents.
class TlsServerContext {
  public:
    // Throws when the identity's files cannot be loaded.
    explicit TlsServerContext(const TlsIdentity& identity);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

  private:
    friend class TlsConnection;
    SSL_CTX* context_;
};

class TlsConnection : public Connection {
  public:
    // Runs the handshake on the accepted socket, which the caller keeps.
    TlsConnection(const TlsServerContext& context, int socket);
    ~TlsConnection() override;
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    // False when the client gave up during the handshake.
    bool established() const { return established_; }
    std::size_t receive(char* buffer, std::size_t size) override;
    bool send(std::string_view data) override;

  private:
    SSL* ssl_;
    bool established_ = false;
};

}  // namespace test_support
