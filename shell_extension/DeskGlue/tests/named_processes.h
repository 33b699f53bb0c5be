#pragma once
// Copies of a small program started under names that the tests choose, each
// living until the test ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

class NamedProcesses {
  public:
    NamedProcesses()
        : folder_(std::filesystem::temp_directory_path() /
                  ("named-processes-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder_);
    }
    ~NamedProcesses() {
        for (const auto& child : children_) {
            close(child.input);
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    NamedProcesses(const NamedProcesses&) = delete;
    NamedProcesses& operator=(const NamedProcesses&) = delete;

    // Names unique to this test process, `length` bytes long; two names of
    // the same length from one stem share all but their last byte.
    static std::string name(std::size_t length, char last = 'z') {
        std::string stem = "pl" + std::to_string(getpid());
        stem.resize(length - 1, 'x');
        return stem + last;
    }

    // Starts a copy of the program under the name (in a folder of its own,
    // so that one name can run twice); gives its process id.
    pid_t start(const std::string& name) {
        const auto folder = folder_ / std::to_string(children_.size());
        std::filesystem::create_directories(folder);
        const auto program = folder / name;
        std::filesystem::copy_file(NAMED_CHILD, program);
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
        const std::string path = program.string();
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = -1;
        const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[0]);
        if (error != 0) throw std::runtime_error("posix_spawn " + path);
        children_.push_back({pid, pipeEnds[1]});
        return pid;
    }

  private:
    struct Child {
        pid_t pid;
        int input;
    };
    std::filesystem::path folder_;
    std::vector<Child> children_;
};
