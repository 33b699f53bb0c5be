#pragma once
// Copies of a small program (or symbolic links to it) started under names
// that the tests choose, each living until the test ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch_folder.h"

class NamedProcesses {
  public:
    enum class Start { fromCopy, throughLink };

    NamedProcesses() = default;
    ~NamedProcesses() {
        for (const auto& child : children_) {
            close(child.input);
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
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

    // Starts the program as a file of the name (in a folder of its own, so
    // that one name can run twice) and gives its process id once it runs:
    // until exec has finished, the kernel may show the name but not yet the
    // arguments or the executable.
    pid_t start(const std::string& name, Start how = Start::fromCopy) {
        const auto folder = folder_ / std::to_string(children_.size());
        std::filesystem::create_directory(folder);
        const auto program = folder / name;
        if (how == Start::fromCopy) {
            std::filesystem::copy_file(NAMED_CHILD, program);
        } else {
            std::filesystem::create_symlink(NAMED_CHILD, program);
        }
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (pipe2(output, O_CLOEXEC) != 0) {
            close(input[0]);
            close(input[1]);
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const std::string path = program.string();
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = -1;
        const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        if (error != 0) {
            close(input[1]);
            close(output[0]);
            throw std::runtime_error("posix_spawn " + path);
        }
        children_.push_back({pid, input[1]});
        char ready[6];
        const bool started = read(output[0], ready, sizeof ready) == sizeof ready;
        close(output[0]);
        if (!started) throw std::runtime_error("no word from " + path);
        return pid;
    }

    // Removes the program files while their processes go on running.
    void removePrograms() {
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            std::filesystem::remove_all(entry);
        }
    }

  private:
    struct Child {
        pid_t pid;
        int input;
    };
    ScratchFolder folder_{"named-processes"};
    std::vector<Child> children_;
};
