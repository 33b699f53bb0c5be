#include "platform/authorization.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <new>
#include <vector>

#include "dbus/bus.h"
#include "detached_spawn.h"

extern char** environ;

namespace platform {
namespace {

// Runs a program as root once polkit has allowed it. By absolute path: a
// search path is the caller's to change.
constexpr char kPkexec[] = "/usr/bin/pkexec";

constexpr char kPolkit[] = "org.freedesktop.PolicyKit1";
constexpr char kAuthorityPath[] = "/org/freedesktop/PolicyKit1/Authority";
constexpr char kAuthority[] = "org.freedesktop.PolicyKit1.Authority";
// The right that starting a program as root needs.
constexpr char kExecAction[] = "org.freedesktop.policykit.exec";
constexpr guint32 kAllowUserInteraction = 1;

// pkexec only learns of a missing program after the administrator's consent;
// it is refused here, before anybody is asked.
int checkExecutable(const char* program) {
    struct stat info {};
    if (stat(program, &info) != 0) return errno;
    if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return EACCES;
    return 0;
}

// The process's start time in clock ticks since boot, as polkit identifies a
// process by (a pid alone may be reused); 0 when it cannot be read.
guint64 processStartTime() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold spaces and parentheses: count from its end.
    const auto end = line.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    // Field 22 of the line; the state is field 3.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

// Asks polkit whether this process may start a program as root, letting it
// ask the person at the desktop; blocks until they answer. Refused, dismissed,
// no polkit or no system bus: false.
bool polkitAllowsExec() {
    const auto bus = dbus::Connection::to(dbus::BusKind::system);
    if (!bus) return false;
    GVariantBuilder subjectDetails;
    g_variant_builder_init(&subjectDetails, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&subjectDetails, "{sv}", "pid",
                          g_variant_new_uint32(static_cast<guint32>(getpid())));
    g_variant_builder_add(&subjectDetails, "{sv}", "start-time",
                          g_variant_new_uint64(processStartTime()));
    g_variant_builder_add(&subjectDetails, "{sv}", "uid",
                          g_variant_new_int32(static_cast<gint32>(getuid())));
    const dbus::Reply reply = bus->call(
        kPolkit, kAuthorityPath, kAuthority, "CheckAuthorization",
        g_variant_new("((sa{sv})sa{ss}us)", "unix-process", &subjectDetails, kExecAction, nullptr,
                      kAllowUserInteraction, ""),
        G_VARIANT_TYPE("((bba{ss}))"), dbus::kNoTimeout);
    static auto* missing = new dbus::MissingService;
    if (!reply) {
        missing->missing("No answer from polkit: " + reply.error);
        return false;
    }
    missing->found();
    gboolean authorized = FALSE;
    gboolean challenge = FALSE;
    g_variant_get(reply.values.get(), "((bb@a{ss}))", &authorized, &challenge, nullptr);
    return authorized;
}

}  // namespace

std::unique_ptr<Authorization> Authorization::create() {
    return std::unique_ptr<Authorization>(new (std::nothrow) Authorization);
}

bool Authorization::copyRight(std::string_view right) {
    if (right != kAdminRight) return false;
    // Root holds the right already; anyone else asks polkit.
    adminGranted_ = geteuid() == 0 || polkitAllowsExec();
    return adminGranted_;
}

int Authorization::executeWithPrivileges(const char* program, char* const arguments[],
                                         FileStream& pipe) {
    if (!adminGranted_) return EPERM;
    if (const int error = checkExecutable(program); error != 0) return error;

    std::vector<char*> argv;
    if (geteuid() != 0) argv.push_back(const_cast<char*>(kPkexec));
    argv.push_back(const_cast<char*>(program));
    for (char* const* argument = arguments; *argument; ++argument) argv.push_back(*argument);
    argv.push_back(nullptr);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
    const int error = detail::spawnDetached(argv.front(), argv.data(), environ, ends[1]);
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        return error;
    }
    pipe.reset(fdopen(ends[0], "r+"));
    if (!pipe) close(ends[0]);
    return 0;
}

}  // namespace platform
