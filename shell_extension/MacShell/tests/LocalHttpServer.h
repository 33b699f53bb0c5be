#pragma once
// A small HTTP server on 127.0.0.1 for the tests: it records every request
// and answers each with the same body.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mistrane::test {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::string body;
};

class LocalHttpServer {
  public:
    explicit LocalHttpServer(std::string replyBody);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    std::vector<RecordedRequest> requests() const;

  private:
    void serve();
    void answer(int connection);

    std::string replyBody_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    mutable std::mutex lock_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens.
int closedPort();

}  // namespace mistrane::test
