/*
 * A Connection over a plain socket. receive maps a closed peer, an error or a time-out to 0, and
 * send loops until every byte has gone out or one send fails.
 */
#include "plain_connection.h"

#include <sys/socket.h>

namespace test_support {

std::size_t PlainConnection::receive(char* buffer, std::size_t size) {
    const ssize_t received = ::recv(socket_, buffer, size, 0);
    return received > 0 ? static_cast<std::size_t>(received) : 0;
}

bool PlainConnection::send(std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(socket_, data.data(), data.size(), 0);
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace test_support
