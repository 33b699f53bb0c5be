#pragma once
// One HTTP exchange of a local test server, whatever carries it: the request
// read in full, then the canned reply.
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
};

// Reads the head and the body that its Content-Length announces, first
// answering "Expect: 100-continue". None when the client hangs up or stays
// silent first, or sends a request too large or a length unreadable.
std::optional<RecordedRequest> readRequest(Connection& connection);

// Sends the reply as JSON and announces that the connection closes after it.
void writeReply(Connection& connection, const Reply& reply);

}  // namespace test_support
