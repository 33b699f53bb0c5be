#include "https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace platform::testing {

TlsIdentity trustedIdentity() { return {HTTPS_TEST_SERVER_CERT, HTTPS_TEST_SERVER_KEY}; }
TlsIdentity untrustedIdentity() { return {HTTPS_TEST_ROGUE_CERT, HTTPS_TEST_ROGUE_KEY}; }
std::string testAuthorityFile() { return HTTPS_TEST_CA_FILE; }

namespace {

// A request is dropped unrecorded if its gathered bytes already exceed this (1 MiB) when another
// read returns.
constexpr size_t kMaxRequest = 1 << 20;

void fail(const std::string& what) { throw std::runtime_error("test server: " + what); }

// Lowercases a copy so the header name matches in any case; the leading CRLF means only lines
// after the request line match. 17 is the length of "\r\ncontent-length:", and stoul skips the
// blank after the colon, so "Content-Length: 12" gives 12; a head without the header gives 0, an
// empty body.
size_t contentLength(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

}  // namespace

struct HttpsTestServer::State {
    SSL_CTX* context = nullptr;
    int listener = -1;
    // eventfd the destructor writes to wake the poll in run.
    int stop = -1;
    std::uint16_t port = 0;
    // Set by the constructor before the thread starts and only read afterwards, so it is read
    // without the lock.
    Reply reply;
    mutable std::mutex lock;
    std::vector<Request> requests;
    std::thread thread;

    // The thread must be woken and joined before the descriptors and context it uses are freed; if
    // the constructor threw, no thread exists and only what was made is released.
    ~State() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = write(stop, &one, sizeof one);
            thread.join();
        }
        if (stop >= 0) close(stop);
        if (listener >= 0) close(listener);
        SSL_CTX_free(context);
    }

    void serve(int client) {
        // A silent client must not stall the server.
        const timeval limit{10, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, client);
        // Only a completed handshake gets an answer; a failed one records nothing.
        if (SSL_accept(ssl) == 1) answer(ssl);
        // Empties this thread's OpenSSL error queue so one failed connection leaves no errors for
        // the next.
        ERR_clear_error();
        SSL_free(ssl);
    }

    void answer(SSL* ssl) {
        std::string data;
        char buffer[16384];
        size_t headEnd = std::string::npos;
        // Reads until the blank line ending the head has arrived and then the whole body: a head
        // ending at offset 40 with Content-Length 5 needs 40 + 4 + 5 = 49 bytes. A closed or
        // failed read returns without recording.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos ||
               data.size() < headEnd + 4 + contentLength(data.substr(0, headEnd))) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0 || data.size() > kMaxRequest) return;
            data.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard guard(lock);
            // The request line runs up to the first CRLF; everything after the head counts as the
            // body.
            requests.push_back({data.substr(0, data.find("\r\n")), data.substr(headEnd + 4)});
        }
        // Connection: close matches the one request served per connection.
        const std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                                     " Canned\r\nContent-Type: application/json\r\n"
                                     "Content-Length: " +
                                     std::to_string(reply.body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + reply.body;
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
        SSL_shutdown(ssl);
    }

    void run() {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
            // A failed poll, such as one cut short by a signal, just polls again.
            if (poll(fds, 2, -1) < 0) continue;
            // A stop request is honoured even when a client is also waiting.
            if (fds[1].revents) return;
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Clients are served one after another on this thread, so a silent one holds up the
            // rest for up to the socket timeouts.
            serve(client);
            close(client);
        }
    }
};

HttpsTestServer::HttpsTestServer(const TlsIdentity& identity, Reply reply, std::uint16_t port)
    : state_(std::make_unique<State>()) {
    // A client that hangs up early must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    State& s = *state_;
    s.reply = std::move(reply);
    s.context = SSL_CTX_new(TLS_server_method());
    // fail throws, and the already built state_ then frees whatever was set up so far.
    if (!s.context ||
        SSL_CTX_use_certificate_chain_file(s.context, identity.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(s.context, identity.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        fail("cannot load " + identity.certificateFile);
    }
    s.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s.listener, 8) != 0 ||
        getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("cannot listen on port " + std::to_string(port));
    }
    s.port = ntohs(address.sin_port);
    s.stop = eventfd(0, EFD_CLOEXEC);
    if (s.stop < 0) fail("no eventfd");
    // State sits on the heap behind state_, so the reference the thread holds stays valid until
    // the destructor joins it.
    s.thread = std::thread([&s] { s.run(); });
}

HttpsTestServer::~HttpsTestServer() = default;

std::uint16_t HttpsTestServer::port() const { return state_->port; }

std::vector<HttpsTestServer::Request> HttpsTestServer::requests() const {
    std::lock_guard guard(state_->lock);
    // Returns a copy, so callers can look at it while the server keeps recording.
    return state_->requests;
}

}  // namespace platform::testing
