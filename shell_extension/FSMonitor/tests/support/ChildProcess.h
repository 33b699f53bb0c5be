#pragma once
// A program started as a child process, its standard output and error
// collected through a pipe (never a file on a watched file system). A child
// still running when the object goes away is killed and reaped.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fsmonitor::testing {

class ChildProcess {
  public:
    struct Options {
        std::string program;
        std::vector<std::string> arguments;    // without the program itself
        std::vector<std::string> environment;  // "NAME=value", added to the caller's
        std::optional<uid_t> runAs;            // drop to this user and group (needs root)
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const;
    // The wait status once the child has ended, or none when the time-out passed.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    // Standard output and error so far.
    std::string output() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fsmonitor::testing
