#include "platform/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// The process ids are the numeric entries of /proc, which lists each process
// (not each thread) once.
bool parsePid(const char* name, std::int32_t& pid) {
    const char* end = name + std::strlen(name);
    const auto [stop, error] = std::from_chars(name, end, pid);
    return error == std::errc() && stop == end && stop != name && pid > 0;
}

std::string readSmallFile(const std::string& path) {
    std::array<char, 4096> buffer{};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ssize_t length;
    while ((length = read(fd, buffer.data(), buffer.size())) < 0 && errno == EINTR) {
    }
    close(fd);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length))
                      : std::string();
}

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Linux keeps only 15 bytes of the name (comm). A comm that may have been cut
// short is completed from the executable's base name, or else from argv[0],
// whichever begins with it: a symbolic link runs under its own name, not the
// target's, and argv[0] is free text. None when the process has ended (its
// comm can no longer be read).
std::optional<std::string> commandName(const std::string& processDirectory) {
    std::string comm = readSmallFile(processDirectory + "/comm");
    if (comm.empty()) return std::nullopt;
    if (comm.back() == '\n') comm.pop_back();
    if (comm.size() < kCommandNameLength - 1) return comm;

    std::array<char, 4096> target{};
    const ssize_t length =
        readlink((processDirectory + "/exe").c_str(), target.data(), target.size());
    std::string executable =
        length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "";
    // The link of a program whose file was replaced or removed while it runs.
    if (executable.ends_with(kDeletedSuffix))
        executable.resize(executable.size() - kDeletedSuffix.size());
    const std::string arguments = readSmallFile(processDirectory + "/cmdline");
    const std::string_view firstArgument(arguments.c_str());
    for (const std::string_view candidate : {baseName(executable), baseName(firstArgument)}) {
        if (candidate.size() > comm.size() && candidate.starts_with(comm)) {
            return std::string(candidate.substr(0, kCommandNameLength));
        }
    }
    return comm;
}

}  // namespace

int processTableSize(std::size_t& records) noexcept {
    const Directory proc(opendir("/proc"));
    if (!proc) return errno;
    std::size_t count = 0;
    std::int32_t pid = 0;
    while (const dirent* entry = readdir(proc.get())) {
        if (parsePid(entry->d_name, pid)) ++count;
    }
    // Room for processes started between this answer and the copy.
    records = count + count / 8 + 16;
    return 0;
}

int copyProcessTable(std::span<ProcessRecord> into, std::size_t& copied) noexcept {
    copied = 0;
    const Directory proc(opendir("/proc"));
    if (!proc) return errno;
    std::int32_t pid = 0;
    // The exported lookup calls this from C: no exception may leave it.
    try {
        while (const dirent* entry = readdir(proc.get())) {
            if (!parsePid(entry->d_name, pid)) continue;
            const auto name = commandName(std::string("/proc/") + entry->d_name);
            if (!name) continue;
            if (copied == into.size()) return ENOMEM;
            ProcessRecord& record = into[copied++];
            record.pid = pid;
            std::memset(record.command, 0, sizeof record.command);
            std::memcpy(record.command, name->data(), std::min(name->size(), kCommandNameLength));
        }
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return 0;
}

}  // namespace platform
