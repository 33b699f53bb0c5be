#include "local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "plain_connection.h"
#include "tls_connection.h"

namespace test_support {
namespace {

// Bounds every read and write, so that a silent client cannot stall the server.
constexpr timeval kSocketTimeOut{10, 0};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test server: " + what);
}

// A socket bound to the port on 127.0.0.1; port 0 takes any free port.
int boundSocket(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("no socket");
    // A fixed port is free again at once after the previous server on it.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fail("cannot bind port " + std::to_string(port));
    }
    return fd;
}

std::uint16_t portOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) fail("no port");
    return ntohs(address.sin_port);
}

}  // namespace

// Apart from requests, which is guarded by lock, every field is set before the thread starts and
// is only read afterwards.
struct LocalHttpServer::State {
    Reply reply;
    std::optional<TlsServerContext> tls;
    int listener = -1;
    int stop = -1;
    std::uint16_t port = 0;
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<RecordedRequest> requests;
    std::thread thread;

    ~State() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            // Any write makes the eventfd readable. The thread is joined before the descriptors it
            // polls are closed.
            [[maybe_unused]] const auto written = ::write(stop, &one, sizeof one);
            thread.join();
        }
        if (stop >= 0) ::close(stop);
        if (listener >= 0) ::close(listener);
    }

    void run() {
        // A client that hangs up before the reply is written must not end the
        // test process; the write fails instead.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The signal mask is per thread, so only the server thread has SIGPIPE blocked.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // A stop signal wins over a client that is waiting to be accepted.
            if (fds[1].revents != 0) return;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &kSocketTimeOut, sizeof kSocketTimeOut);
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &kSocketTimeOut, sizeof kSocketTimeOut);
            // One exchange at a time: further clients wait in the listen backlog of 8 until this
            // one ends.
            serve(client);
            ::close(client);
        }
    }

    void serve(int client) {
        if (!tls) {
            PlainConnection connection(client);
            exchange(connection);
            return;
        }
        TlsConnection connection(*tls, client);
        if (connection.established()) exchange(connection);
    }

    void exchange(Connection& connection) {
        auto request = readRequest(connection);
        if (!request) return;
        {
            std::lock_guard guard(lock);
            // Recorded before the delay, so waitForRequests wakes while the reply is still held
            // back.
            requests.push_back(std::move(*request));
        }
        arrived.notify_all();
        if (reply.delay.count() > 0) {
            pollfd stopped{stop, POLLIN, 0};
            // poll takes an int of milliseconds, so a longer delay is capped at INT_MAX.
            const auto milliseconds = std::min<std::chrono::milliseconds::rep>(
                reply.delay.count(), std::numeric_limits<int>::max());
            // Nonzero means the server was stopped or poll failed: no reply is written.
            if (::poll(&stopped, 1, static_cast<int>(milliseconds)) != 0) return;
        }
        writeReply(connection, reply);
    }
};

LocalHttpServer::LocalHttpServer(Reply reply, std::optional<TlsIdentity> identity,
                                 std::uint16_t port)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.reply = std::move(reply);
    if (identity) s.tls.emplace(*identity);
    s.listener = boundSocket(port);
    // If this throws, the State destructor still closes the listener, since state_ is already
    // built.
    if (::listen(s.listener, 8) != 0) fail("cannot listen on port " + std::to_string(port));
    s.port = portOf(s.listener);
    s.stop = ::eventfd(0, EFD_CLOEXEC);
    if (s.stop < 0) fail("no eventfd");
    // Starts last, once every field that run reads is set. Capturing s by reference holds because
    // State stays on the heap until its destructor joins the thread.
    s.thread = std::thread([&s] { s.run(); });
}

LocalHttpServer::~LocalHttpServer() = default;

std::uint16_t LocalHttpServer::port() const { return state_->port; }

std::vector<RecordedRequest> LocalHttpServer::requests() const {
    std::lock_guard guard(state_->lock);
    return state_->requests;
}

std::vector<RecordedRequest> LocalHttpServer::waitForRequests(
    std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock guard(state_->lock);
    // On time-out returns whatever has arrived, possibly fewer than count.
    state_->arrived.wait_for(guard, limit, [&] { return state_->requests.size() >= count; });
    return state_->requests;
}

std::uint16_t closedPort() {
    const int fd = boundSocket(0);
    const std::uint16_t port = portOf(fd);
    ::close(fd);
    return port;
}

}  // namespace test_support
