/*
 * Serves the tests' HTTPS with OpenSSL: a TlsServerContext loads one certificate chain and key,
 * and each TlsConnection builds an SSL object from it on an accepted socket and runs the handshake
 * before any read or write.
 */
#include "tls_connection.h"

#include <openssl/err.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace test_support {

TlsServerContext::TlsServerContext(const TlsIdentity& identity)
    : context_(SSL_CTX_new(TLS_server_method())) {
    if (!context_ ||
        SSL_CTX_use_certificate_chain_file(context_, identity.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, identity.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // A throwing constructor gets no destructor call, so the context is freed here; freeing a
        // null one does nothing.
        SSL_CTX_free(context_);
        throw std::runtime_error("test server: cannot load " + identity.certificateFile);
    }
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(context_); }

TlsConnection::TlsConnection(const TlsServerContext& context, int socket)
    : ssl_(SSL_new(context.context_)) {
    // Short-circuiting skips the later steps once one fails, leaving established_ false.
    established_ = ssl_ && SSL_set_fd(ssl_, socket) == 1 && SSL_accept(ssl_) == 1;
}

TlsConnection::~TlsConnection() {
    // A close notification is only sent over a finished handshake.
    if (established_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
    // Failed handshakes leave their reasons on this thread's queue.
    ERR_clear_error();
}

std::size_t TlsConnection::receive(char* buffer, std::size_t size) {
    // SSL_read takes an int length, so larger buffers are clamped to INT_MAX.
    const int received =
        SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    // End of stream and errors both come back as 0.
    return received > 0 ? static_cast<std::size_t>(received) : 0;
}

bool TlsConnection::send(std::string_view data) {
    // Empty data succeeds without reaching SSL_write.
    if (data.empty()) return true;
    // Without partial writes, SSL_write sends all of it or fails.
    return data.size() <= INT_MAX && SSL_write(ssl_, data.data(), static_cast<int>(data.size())) ==
                                         static_cast<int>(data.size());
}

}  // namespace test_support
