// Stands in for the application that the tool starts again: appends to
// "started.log" in its home what it was started as, one "key=value" line
// each, then "--".
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main() {
    const char* home = std::getenv("HOME");
    if (!home) return 1;
    // Gathered before the log is opened, whose descriptor is not the
    // program's own.
    std::ostringstream log;
    log << "uid=" << getuid() << " " << geteuid() << "\n";
    log << "gid=" << getgid() << " " << getegid() << "\n";
    gid_t groups[64];
    const int count = getgroups(64, groups);
    log << "groups=";
    for (int i = 0; i < count; ++i) log << (i ? " " : "") << groups[i];
    log << "\n";
    char cwd[4096];
    log << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    log << "session=" << getsid(0) << "\n";
    log << "fds=";
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        bool first = true;
        while (const dirent* entry = readdir(fds)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            log << (first ? "" : " ") << entry->d_name;
            first = false;
        }
        closedir(fds);
    }
    log << "\n";
    for (char** entry = environ; *entry; ++entry) log << "env:" << *entry << "\n";
    log << "--\n";
    std::ofstream(std::string(home) + "/started.log", std::ios::app) << log.str();
    return 0;
}
