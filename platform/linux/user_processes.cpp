#include "platform/user_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/process_table.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// Linux keeps one byte fewer of a program's name in comm than the table does.
constexpr std::size_t kCommLength = kCommandNameLength - 1;

std::vector<ProcessRecord> processTable() {
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::size_t size = 0;
        if (processTableSize(size) != 0) return {};
        std::vector<ProcessRecord> table(size);
        std::size_t copied = 0;
        const int error = copyProcessTable(table, copied);
        if (error == 0) {
            table.resize(copied);
            return table;
        }
        if (error != ENOMEM) return {};
    }
    return {};
}

// The real, effective and saved user ids from the "Uid:" line of a process's
// status.
std::optional<std::vector<uid_t>> userIds(const std::string& status) {
    const auto line = status.find("\nUid:");
    if (line == std::string::npos) return std::nullopt;
    std::istringstream fields(status.substr(line + 5));
    std::vector<uid_t> ids(3);
    for (auto& id : ids) {
        if (!(fields >> id)) return std::nullopt;
    }
    return ids;
}

// Whether the process that the pidfd holds still is the user's and still
// bears the name: read after the pidfd was opened, /proc/<pid> describes the
// very process the pidfd names, so a pid reused since the table was copied
// is never signalled.
bool stillMatches(std::int32_t pid, const std::string& name, uid_t user) {
    const std::string folder = "/proc/" + std::to_string(pid);
    auto comm = readRegularFile(folder + "/comm", 64);
    if (!comm || comm->empty()) return false;
    if (comm->back() == '\n') comm->pop_back();
    if (*comm != name.substr(0, kCommLength)) return false;
    const auto status = readRegularFile(folder + "/status", 1 << 16);
    if (!status) return false;
    const auto ids = userIds(*status);
    if (!ids) return false;
    for (const uid_t id : *ids) {
        if (id != user) return false;
    }
    return true;
}

}  // namespace

int terminateUserProcesses(const std::string& name, uid_t user) {
    int signalled = 0;
    for (const ProcessRecord& record : processTable()) {
        if (name != record.command) continue;
        const UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, record.pid, 0)));
        if (process.get() < 0 || !stillMatches(record.pid, name, user)) continue;
        if (syscall(SYS_pidfd_send_signal, process.get(), SIGTERM, nullptr, 0) == 0) ++signalled;
    }
    return signalled;
}

}  // namespace platform
