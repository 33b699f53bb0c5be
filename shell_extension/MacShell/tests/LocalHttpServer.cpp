/*
 * Runs a loopback HTTP/1.1 server for tests that serves one connection at a time on its own
 * thread. The constructor binds and listens on a port the kernel picks, makes a stop pipe and
 * starts `serve`. `serve` waits on both the listener and the pipe. Each accepted connection goes
 * through `answer`, which reads the head and the `Content-Length` body, records method, target and
 * body under `lock_`, sends the fixed JSON reply and then closes. The destructor writes to the
 * pipe to wake `serve`, joins the thread, then closes the descriptors, and `requests` copies the
 * record under the same mutex.
 */
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace mistrane::test {
namespace {

// Every wait for request bytes gives up after 5 s, so a stalled client makes `answer` return
// without recording anything.
constexpr int pollMilliseconds = 5000;

int boundSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // `sin_port` stays zero from value-initialisation, so the kernel picks a free port; `portOf`
    // reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    return fd;
}

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // True only when the one descriptor is ready; a timeout (0) or an error (-1) both give false.
    return ::poll(&p, 1, pollMilliseconds) == 1;
}

void writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // With `MSG_NOSIGNAL`, a peer that has already closed gives an error instead of raising
        // SIGPIPE in the test process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of a header field, whatever the case of its name.
std::string headerValue(const std::string& head, const std::string& name) {
    // The leading CRLF makes the match start a header line, so a name inside the request line or
    // inside a value is not found. For example, with head `POST / HTTP/1.1\r\nexpect:
    // 100-continue` and the name `Expect`, this gives `100-continue`.
    const std::string field = "\r\n" + lowerCase(name) + ":";
    // Lowercasing keeps every length the same, so the index found in the copy is valid in `head`.
    const std::size_t at = lowerCase(head).find(field);
    if (at == std::string::npos) return {};
    const std::size_t start = head.find_first_not_of(' ', at + field.size());
    // The last field has no CRLF after it because `head` stops before the blank line; `find` then
    // gives npos and `substr` takes the rest.
    return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

LocalHttpServer::LocalHttpServer(std::string replyBody) : replyBody_(std::move(replyBody)) {
    listener_ = boundSocket();
    if (::listen(listener_, 8) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("listen");
    }
    port_ = portOf(listener_);
    // The thread starts last, so every field `serve` reads is already set.
    thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    (void)!::write(stopPipe_[1], "x", 1);
    // The join comes before the closes, so the thread never polls a closed descriptor.
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::vector<RecordedRequest> LocalHttpServer::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void LocalHttpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) return;
        // A stop byte ends the loop even if a connection is also waiting.
        if (fds[1].revents != 0) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Connections are answered in turn on this thread, so a second client waits in the backlog
        // of 8.
        answer(connection);
        ::close(connection);
    }
}

void LocalHttpServer::answer(int connection) {
    std::string received;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
        // On a timeout or a closed peer, nothing is recorded or sent; `serve` then closes the
        // connection.
        if (!readable(connection)) return;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = received.substr(0, headEnd);
    // Clients that ask for it hold the body back until they get this interim reply.
    if (headerValue(head, "Expect") == "100-continue") {
        writeAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    const std::string length = headerValue(head, "Content-Length");
    const std::size_t bodySize = length.empty() ? 0 : std::stoul(length);
    // The `+ 4` skips the blank line; the body is whatever arrived after it, which can be longer
    // than `bodySize`.
    std::string body = received.substr(headEnd + 4);
    while (body.size() < bodySize) {
        if (!readable(connection)) return;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    RecordedRequest request;
    // For `POST /menu HTTP/1.1`, the method is `POST` and the target is `/menu`.
    const std::size_t space = head.find(' ');
    request.method = head.substr(0, space);
    request.target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    request.body = body;
    {
        std::lock_guard guard(lock_);
        requests_.push_back(std::move(request));
    }
    // `Connection: close` matches `serve` closing the socket after each answer.
    writeAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(replyBody_.size()) + "\r\nConnection: close\r\n\r\n" +
                             replyBody_);
}

int closedPort() {
    // The port is bound and then released, so this returns a number the kernel just handed out.
    const int fd = boundSocket();
    const int port = portOf(fd);
    ::close(fd);
    return port;
}

}  // namespace mistrane::test
