/*
 * Reads one HTTP/1.1 request from a Connection and writes one canned reply to it. readRequest
 * receives until the blank line that ends the head, then takes Content-Length and Expect from the
 * head. It answers 100-continue while body bytes are still missing, receives the rest of the body
 * and splits the request line. writeReply sends a head built from the Reply, then sends the body
 * repeat times.
 */
#include "http_exchange.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <thread>

namespace test_support {
namespace {

// Head and body together; no test sends more.
constexpr std::size_t kMaxRequest = 1 << 20;

// Lengths must match too, so a field named "Content-Length-X" never matches "Content-Length".
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    // " 12 " gives start 1 and last 2, so "12". The last position cannot be npos once start has
    // found a non-blank.
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Splits off what comes before the first occurrence of the separator.
std::string_view takeUntil(std::string_view& text, std::string_view separator) {
    const auto end = text.find(separator);
    const std::string_view taken = text.substr(0, end);
    // Without the separator all of text is taken and text ends empty. "Host: a" split at ":" takes
    // "Host" and leaves " a".
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + separator.size());
    return taken;
}

// The value of a header field, whatever the case of its name.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
    // Skips the request line, which is not a field.
    takeUntil(head, "\r\n");
    while (!head.empty()) {
        std::string_view value = takeUntil(head, "\r\n");
        const std::string_view field = takeUntil(value, ":");
        if (equalIgnoringCase(field, name)) return trimmed(value);
    }
    return std::nullopt;
}

bool receiveMore(Connection& connection, std::string& data) {
    char buffer[16384];
    const std::size_t received = connection.receive(buffer, sizeof buffer);
    data.append(buffer, received);
    // False once the peer sends nothing or the data grows past kMaxRequest.
    return received > 0 && data.size() <= kMaxRequest;
}

}  // namespace

std::optional<RecordedRequest> readRequest(Connection& connection) {
    std::string data;
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (!receiveMore(connection, data)) return std::nullopt;
    }
    // A copy: reading the body may move the received bytes.
    const std::string head = data.substr(0, headEnd);
    const std::size_t bodyStart = headEnd + 4;
    std::size_t bodySize = 0;
    if (const auto length = headerValue(head, "Content-Length")) {
        const auto [end, error] =
            std::from_chars(length->data(), length->data() + length->size(), bodySize);
        // The value must be all digits and fit in size_t. bodyStart never exceeds kMaxRequest
        // here, so the subtraction cannot wrap.
        if (error != std::errc() || end != length->data() + length->size() ||
            bodySize > kMaxRequest - bodyStart) {
            return std::nullopt;
        }
    }
    const auto expectation = headerValue(head, "Expect");
    // Only a client that still owes body bytes gets 100 Continue.
    if (data.size() < bodyStart + bodySize && expectation &&
        equalIgnoringCase(*expectation, "100-continue") &&
        !connection.send("HTTP/1.1 100 Continue\r\n\r\n")) {
        return std::nullopt;
    }
    while (data.size() < bodyStart + bodySize) {
        if (!receiveMore(connection, data)) return std::nullopt;
    }
    RecordedRequest request;
    // "POST /x HTTP/1.1" gives method "POST", target "/x" and version "HTTP/1.1".
    std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
    request.method = takeUntil(line, " ");
    request.target = takeUntil(line, " ");
    request.httpVersion = line;
    request.body = data.substr(bodyStart, bodySize);
    return request;
}

void writeReply(Connection& connection, const Reply& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                       " Canned\r\nContent-Type: application/json\r\n" + reply.headers;
    if (reply.lengthAnnounced) {
        // Counts every round: a 10-byte body repeated 3 times announces 30.
        head += "Content-Length: " + std::to_string(reply.body.size() * reply.repeat) + "\r\n";
    }
    if (!connection.send(head + "Connection: close\r\n\r\n")) return;
    for (std::size_t round = 0; round < reply.repeat; ++round) {
        if (reply.pausePerByte.count() == 0) {
            if (!connection.send(reply.body)) return;
            continue;
        }
        for (const char byte : reply.body) {
            std::this_thread::sleep_for(reply.pausePerByte);
            if (!connection.send(std::string_view(&byte, 1))) return;
        }
    }
}

}  // namespace test_support
