// Started by the privileged-launch tests in place of the installer tool.
// Beside its own executable it writes <exe>.args (its arguments, each ended
// by a NUL byte), then <exe>.record (its effective user id, what its standard
// input and output are, which descriptors above 2 it inherited); it then waits for <exe>.release and ends by writing
// <exe>.done, so the tests can tell that the launch returned before it ended.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string ownPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Written under another name and renamed, so a reader never sees half a file.
void writeFile(const std::string& path, const std::string& content) {
    {
        std::ofstream out(path + ".partial", std::ios::binary);
        out << content;
    }
    std::rename((path + ".partial").c_str(), path.c_str());
}

// "closed" when the other end was closed at once: the read sees the end.
std::string standardInputState() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 5000) <= 0) return "open";
    char byte;
    return read(STDIN_FILENO, &byte, 1) == 0 ? "closed" : "data";
}

std::string streamKind(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return "none";
    return S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode) ? "stream" : "other";
}

bool sameFile(int first, int second) {
    struct stat a {
    }, b{};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The descriptors above 2 that the program was started with, "none" when none.
std::string inheritedDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return "unknown";
    std::string list;
    while (const dirent* entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd <= 2 || fd == dirfd(folder)) continue;
        list += (list.empty() ? "" : ",") + std::string(entry->d_name);
    }
    closedir(folder);
    return list.empty() ? "none" : list;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string descriptors = inheritedDescriptors();
    const std::string self = ownPath();
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments.append(argv[i]).push_back('\0');
    writeFile(self + ".args", arguments);
    writeFile(self + ".record", "euid=" + std::to_string(geteuid()) + "\n" +
                                    "stdin=" + streamKind(STDIN_FILENO) + "\n" +
                                    "stdout-is-stdin=" + (sameFile(0, 1) ? "yes" : "no") + "\n" +
                                    "stdin-state=" + standardInputState() + "\n" +
                                    "descriptors-above-2=" + descriptors + "\n");
    for (int waited = 0; waited < 2000 && !exists(self + ".release"); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writeFile(self + ".done", "");
    return 0;
}
