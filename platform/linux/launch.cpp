#include "platform/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {
namespace {

std::vector<std::string> mergedEnvironment(const Environment& added) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = fromUtf8Lenient(text.substr(0, text.find('=')));
        if (!added.contains(name)) entries.emplace_back(text);
    }
    for (const auto& [name, value] : added) entries.push_back(toUtf8(name) + "=" + toUtf8(value));
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Owns the spawn attributes and file actions for one launch.
struct SpawnSetup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};

    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
        // A fresh session, an empty signal mask and default dispositions: the
        // caller's (a JVM's) blocked and ignored signals must not leak into it.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::optional<FileReference> FileReference::forPath(const String& path) {
    // A NUL or an unpaired surrogate has no file-system spelling; converted,
    // it would name another file.
    const std::string spelled = toUtf8(path);
    if (path.find(u'\0') != String::npos || fromUtf8(spelled) != path) return std::nullopt;
    struct stat info {};
    if (::stat(spelled.c_str(), &info) != 0) return std::nullopt;
    return FileReference(path);
}

bool launchApplication(const FileReference& application, const Environment& environment) {
    std::string program = toUtf8(application.path());
    std::vector<std::string> arguments{program};
    auto environmentTexts = mergedEnvironment(environment);
    auto argv = pointers(arguments);
    auto envp = pointers(environmentTexts);

    SpawnSetup setup;
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    envp.data()) != 0) {
        return false;
    }
    // The caller never learns the exit status; a thread of its own waits for
    // the program so that no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace platform
