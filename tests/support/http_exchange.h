#pragma once
// One HTTP exchange of a local test server, whatever carries it: the request
// read in full, then the canned reply.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "connection.h"

namespace test_support {

struct RecordedRequest {
    std::string method;       // "GET"
    std::string target;       // "/path?query"
    std::string httpVersion;  // "HTTP/1.1"
    std::string body;
};

struct Reply {
    int status = 200;
    std::string body;
    // More header lines, each ending in "\r\n" ("Location: http://...\r\n").
    std::string headers = {};
    // The body goes out this many times over: a reply larger than the test keeps.
    std::size_t repeat = 1;
    // Without a length the end of the connection ends the body.
    bool lengthAnnounced = true;
    // A pause before each byte of the body: a server that trickles.
    std::chrono::milliseconds pausePerByte{0};
    // A pause between reading the request and answering it, cut short when
    // the server stops: a slow server, or with hours one that never answers.
    std::chrono::milliseconds delay{0};
};

// Reads the head and the body that its Content-Length announces, first
// answering "Expect: 100-continue". None when the client hangs up or stays
// silent first, or sends a request too large or a length unreadable.
std::optional<RecordedRequest> readRequest(Connection& connection);

// Sends the reply as JSON and announces that the connection closes after it;
// stops when the client stops reading.
void writeReply(Connection& connection, const Reply& reply);

}  // namespace test_support
