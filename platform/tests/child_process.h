#pragma once
// A program started for a process test: its standard output and error are
// read line by line with time-outs, and it is killed and reaped if the test
// leaves it running.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace notification_test {

class ChildProcess {
  public:
    struct Options {
        std::map<std::string, std::optional<std::string>> environment;  // nullopt: unset
        std::optional<uid_t> user;  // run as this user (and its group id 65534)
    };

    ChildProcess(const std::vector<std::string>& arguments, const Options& options = {}) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        std::vector<std::string> environment = environmentWith(options.environment);
        std::vector<char*> argv, envp;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // A group of its own: the kernel sends SIGHUP to a stopped process
            // when its group is orphaned, which the test runner's group can be
            // whenever some other process of it exits.
            setpgid(0, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (options.user &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(*options.user) != 0)) {
                _exit(126);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }

    ~ChildProcess() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGCONT);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    pid_t pid() const { return pid_; }

    // The next line of standard output (or error), without its line end;
    // nothing after the time-out or at the end of the stream.
    std::optional<std::string> outputLine(
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return line(out_, outBuffer_, timeout);
    }
    std::optional<std::string> errorLine(
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return line(err_, errBuffer_, timeout);
    }

    // The exit status, or nothing when it has not ended within the time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int raw = 0;
            const pid_t done = waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            } else if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            } else {
                usleep(10000);
            }
        }
        return status_;
    }

  private:
    static std::vector<std::string> environmentWith(
        const std::map<std::string, std::optional<std::string>>& changes) {
        std::vector<std::string> result;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (!changes.count(text.substr(0, text.find('=')))) result.push_back(text);
        }
        for (const auto& [name, value] : changes) {
            if (value) result.push_back(name + "=" + *value);
        }
        return result;
    }

    static std::optional<std::string> line(int fd, std::string& buffer,
                                           std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto end = buffer.find('\n'); end != std::string::npos) {
                std::string text = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t count = read(fd, chunk, sizeof chunk);
            if (count <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string outBuffer_, errBuffer_;
    std::optional<int> status_;
};

}  // namespace notification_test
