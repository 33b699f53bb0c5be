#include "platform/temporary_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace platform {
namespace {

// The system's temporary folder; glibc's tmpfile uses it whatever TMPDIR says.
constexpr char kSystemTemporaryDirectory[] = "/tmp";

}  // namespace

FileStream temporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : kSystemTemporaryDirectory);
    pattern += "/tmpXXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(pattern.c_str());
    FileStream stream(fdopen(fd, "w+"));
    if (!stream) close(fd);
    return stream;
}

// Linux keeps no temporary folder per user: every user's is the system's.
MaybeString temporaryDirectory() { return fromUtf8Lenient(kSystemTemporaryDirectory); }

MaybeString homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return fromUtf8Lenient(home);
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir) {
        return fromUtf8Lenient(found->pw_dir);
    }
    return std::nullopt;
}

}  // namespace platform
