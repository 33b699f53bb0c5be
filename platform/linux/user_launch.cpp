#include "platform/user_launch.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "desktop/user_record.h"
#include "platform/argument_vector.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

using desktop::UserRecord;

std::vector<std::string> sessionEnvironment(const UserRecord& record, uid_t user) {
    std::vector<std::string> environment{
        "HOME=" + record.home, "USER=" + record.name, "LOGNAME=" + record.name,
        "SHELL=" + record.shell, "PATH=/usr/local/bin:/usr/bin:/bin"};
    // The folder that logind makes for each user with a session.
    const std::string runtime = "/run/user/" + std::to_string(user);
    struct stat status {};
    if (lstat(runtime.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == user) {
        environment.push_back("XDG_RUNTIME_DIR=" + runtime);
        if (lstat((runtime + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
        }
    }
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "LC_ALL"}) {
        if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

// The exit status of the intermediate child when it could not fork.
constexpr int kNoGrandchild = 125;

// Runs in the child, where only async-signal-safe calls may run: everything
// it needs was gathered before the fork.
[[noreturn]] void becomeUserAndExec(const UserRecord& record, const std::vector<gid_t>& groups,
                                    uid_t user, int program, int devNull,
                                    char* const* arguments, char* const* environment) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setsid() < 0 || setgroups(groups.size(), groups.data()) != 0 ||
        setresgid(record.primaryGroup, record.primaryGroup, record.primaryGroup) != 0 ||
        setresuid(user, user, user) != 0) {
        _exit(126);
    }
    if (chdir(record.home.c_str()) != 0 && chdir("/") != 0) _exit(126);
    if (dup2(devNull, STDIN_FILENO) < 0 || dup2(devNull, STDOUT_FILENO) < 0 ||
        dup2(devNull, STDERR_FILENO) < 0) {
        _exit(126);
    }
    syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC);
    // A second fork leaves the program without a parent here and never the
    // leader of its session, so it cannot take a terminal.
    const pid_t grandchild = fork();
    if (grandchild < 0) _exit(kNoGrandchild);
    if (grandchild > 0) _exit(0);
    syscall(SYS_execveat, program, "", arguments, environment, AT_EMPTY_PATH);
    // A script's interpreter opens the script as /dev/fd/<program>, which
    // must then stay open across the exec.
    if (errno == ENOENT && fcntl(program, F_SETFD, 0) == 0) {
        syscall(SYS_execveat, program, "", arguments, environment, AT_EMPTY_PATH);
    }
    _exit(127);
}

}  // namespace

UserLaunch launchAsUser(const std::string& program, uid_t user) {
    if (user == 0) return UserLaunch::refused;
    const auto record = desktop::userRecord(user);
    if (!record) return UserLaunch::refused;
    const auto groups = desktop::groupsOf(*record);
    // The program is named once, here, as root chose it; the child runs the
    // file this descriptor holds.
    const UniqueFd file(open(program.c_str(), O_PATH | O_CLOEXEC));
    const UniqueFd devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (file.get() < 0 || devNull.get() < 0) return UserLaunch::refused;

    std::vector<std::string> argumentTexts{program};
    auto environmentTexts = sessionEnvironment(*record, user);
    const auto arguments = argumentVector(argumentTexts);
    const auto environment = argumentVector(environmentTexts);

    const pid_t child = fork();
    if (child < 0) return UserLaunch::noChildProcess;
    if (child == 0) {
        becomeUserAndExec(*record, groups, user, file.get(), devNull.get(), arguments.data(),
                          environment.data());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return UserLaunch::started;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoGrandchild) {
        return UserLaunch::noChildProcess;
    }
    return UserLaunch::refused;
}

}  // namespace platform
