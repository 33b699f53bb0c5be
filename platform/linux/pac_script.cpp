// PAC scripts come from servers the system does not control. Each runs with
// pacparser in a child process of its own, under a wall-clock limit and a
// memory limit: a script that loops, or eats memory, costs one child and
// holds up no other lookup. pacparser keeps one JavaScript context per
// process, so children also keep concurrent lookups apart.
#include <fcntl.h>
#include <pacparser.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/proxy_settings.h"
#include "proxy_text.h"

namespace platform {
namespace {

// Real scripts are a few kilobytes and answer in milliseconds; a slow name
// lookup in one may take a few seconds.
constexpr std::size_t kMaxScriptBytes = 1024 * 1024;
constexpr std::chrono::seconds kScriptTimeLimit{5};
// Memory the child may map beyond what it inherits.
constexpr rlim_t kScriptMemoryBytes = 256 * 1024 * 1024;
// An answer names a handful of proxies.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

// A script's faults are the script's: nothing of them is printed.
int discardError(const char*, va_list) { return 0; }

// The address space the process maps now; 0 when unknown.
rlim_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    if (!(statm >> pages)) return 0;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The child keeps its answer pipe as descriptor 3 and nothing else of the
// parent's: a write end of another lookup's pipe, kept open by a child that
// loops, would keep that lookup waiting for its end. Descriptors 0 to 2 lead
// nowhere.
int keepOnlyAnswerPipe(int answerPipe) {
    constexpr int kAnswer = 3;
    if (answerPipe != kAnswer && ::dup2(answerPipe, kAnswer) != kAnswer) return -1;
    if (::close_range(kAnswer + 1, ~0U, 0) != 0) {
        rlimit open{};
        if (getrlimit(RLIMIT_NOFILE, &open) != 0) return -1;
        for (rlim_t fd = kAnswer + 1; fd < open.rlim_cur; ++fd) ::close(static_cast<int>(fd));
    }
    const int nowhere = ::open("/dev/null", O_RDWR);
    if (nowhere < 0) return -1;
    for (int standard = 0; standard < 3; ++standard) ::dup2(nowhere, standard);
    if (nowhere > 2 && nowhere != kAnswer) ::close(nowhere);
    return kAnswer;
}

// Runs in the forked child: writes the script's answer and exits 0, or exits
// 1 when the script does not run.
[[noreturn]] void evaluate(int answerPipe, const std::string& source, const Url& target,
                           rlim_t memoryLimit) {
    answerPipe = keepOnlyAnswerPipe(answerPipe);
    if (answerPipe < 0) _exit(1);
    if (memoryLimit > 0) {
        const rlimit memory{memoryLimit, memoryLimit};
        setrlimit(RLIMIT_AS, &memory);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    pacparser_set_error_printer(discardError);
    const char* answer = nullptr;
    if (pacparser_init() && pacparser_parse_pac_string(source.c_str())) {
        answer = pacparser_find_proxy(target.text.c_str(), target.host.c_str());
    }
    const bool sent =
        answer && writeAll(answerPipe, answer, std::min(std::strlen(answer), kMaxAnswerBytes + 1));
    // No exit handlers: they belong to the parent's state.
    _exit(sent ? 0 : 1);
}

// Reads the child's answer until it ends, the time limit passes or the answer
// grows too long; false in the last two cases.
bool readAnswer(int fd, std::string& answer) {
    const auto deadline = std::chrono::steady_clock::now() + kScriptTimeLimit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.size() > kMaxAnswerBytes) return false;
    }
}

}  // namespace

std::optional<std::vector<ScriptProxy>> proxiesFromAutoConfigurationScript(const String& script,
                                                                           const Url& target) {
    const std::string source = toUtf8(script);
    // pacparser reads C strings: a NUL would cut the script or the URL short.
    if (source.size() > kMaxScriptBytes || source.find('\0') != std::string::npos ||
        target.text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const rlim_t current = mappedBytes();
    const rlim_t memoryLimit = current > 0 ? current + kScriptMemoryBytes : 0;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        evaluate(pipeEnds[1], source, target, memoryLimit);
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string answer;
    const bool answered = readAnswer(pipeEnds[0], answer);
    if (!answered) ::kill(child, SIGKILL);
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return parsePacResult(answer);
}

}  // namespace platform
