// PelloranPacRunner SCRIPT URL HOST ANSWER: runs the PAC script in the file
// SCRIPT with pacparser for the URL and its host, and writes the script's
// answer to the new file ANSWER. Exits 0 when the script answered. The
// library runs it confined, under a time and a memory limit: the script is a
// server's, and pacparser keeps one JavaScript context per process.
#include <fcntl.h>
#include <pacparser.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// As the library checks before it runs the script.
constexpr std::size_t kMaxScriptBytes = 1024 * 1024;
// An answer names a handful of proxies; one longer than the library reads is
// cut just past its limit, so the library sees that it was too long.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

// A script's faults are the script's: nothing of them is printed.
int discardError(const char*, va_list) { return 0; }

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) return 1;
    std::string script(kMaxScriptBytes + 1, '\0');
    file.read(script.data(), static_cast<std::streamsize>(script.size()));
    if (file.bad()) return 1;
    script.resize(static_cast<std::size_t>(file.gcount()));
    if (script.size() > kMaxScriptBytes || script.find('\0') != std::string::npos) return 1;

    pacparser_set_error_printer(discardError);
    if (!pacparser_init() || !pacparser_parse_pac_string(script.c_str())) return 1;
    const char* answer = pacparser_find_proxy(argv[2], argv[3]);
    if (!answer) return 1;
    const int out = ::open(argv[4], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return 1;
    const bool written = writeAll(out, answer, std::min(std::strlen(answer), kMaxAnswerBytes + 1));
    return ::close(out) == 0 && written ? 0 : 1;
}
