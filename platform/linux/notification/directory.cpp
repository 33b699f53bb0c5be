/*
 * Finds and opens the per-user directory tree where notification endpoints live. path() picks the
 * base location. openNameDirectory() then opens the base's parent, the base and the name's
 * directory in turn, each relative to the descriptor of the one above it, so each step acts on the
 * object already checked rather than on a path looked up again. encodeName() makes the last
 * component, and entryPath() reaches entries under an open descriptor. A RealUserFiles is held
 * while opening, so checks and creation use the real user's ids.
 */
#include "directory.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/log.h"

namespace platform::notification_directory {
namespace {

// Well below NAME_MAX (255), leaving room for the hash suffix.
constexpr std::size_t kLongestEncoding = 200;

// ASCII only, so every other code unit, '%' included, is escaped, and an escape can never be
// mistaken for a plain character.
bool isPlain(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
           (unit >= u'0' && unit <= u'9') || unit == u'_' || unit == u'-';
}

// 64-bit FNV-1a over the encoded bytes. It only tells apart long encodings that share their first
// kLongestEncoding characters.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

bool isOwnDirectory(const char* candidate) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to another directory does not count.
    // Ownership is compared with the real uid.
    return lstat(candidate, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

std::string realUserHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return {};
    }
    return found->pw_dir;
}

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
void logFailure(const std::string& what, const std::string& where) {
    log("notifications: " + what + " " + where + ": " + strerror(errno));
}

// Opens a directory that must be the real user's own, creating it first when
// asked; a directory with group or other access is narrowed to 0700.
int openOwnDirectory(int parentFd, const std::string& name, bool create) {
    // EEXIST is accepted so that an existing directory is reused, then checked like any other.
    if (create && mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        logFailure("cannot create", name);
        return -1;
    }
    // With O_NOFOLLOW, a symbolic link at this name makes the open fail instead of being followed.
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A missing directory is normal when not creating, so it is not logged.
        if (errno != ENOENT) logFailure("cannot open", name);
        return -1;
    }
    struct stat info {};
    // fstat on the open descriptor checks the very directory that will be used, not whatever the
    // name may point to later.
    if (fstat(fd, &info) != 0 || info.st_uid != getuid()) {
        log("notifications: " + name + " is not owned by the user; not used");
        close(fd);
        return -1;
    }
    // The mode is changed only when group or other bits are set: 0750 becomes 0700, and 0700 is
    // left alone.
    if ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        logFailure("cannot restrict", name);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string encodeName(const String& name) {
    // A non-empty name can never encode to '%' alone, because every escape carries four hex
    // digits.
    if (name.empty()) return "%";
    std::string encoded;
    for (const char16_t unit : name) {
        if (isPlain(unit)) {
            encoded.push_back(static_cast<char>(unit));
        } else {
            // Room for '%', four hex digits and the terminator. A char16_t never needs more than
            // four digits, so '.' becomes "%002E".
            char escape[6];
            std::snprintf(escape, sizeof escape, "%%%04X", static_cast<unsigned>(unit));
            encoded += escape;
        }
    }
    // A longer encoding becomes 200 characters, '~' and 16 hex digits, 217 in all. '~' never
    // appears in an uncut encoding, so a cut name cannot equal an uncut one.
    if (encoded.size() <= kLongestEncoding) return encoded;
    char suffix[18];
    std::snprintf(suffix, sizeof suffix, "~%016llx",
                  static_cast<unsigned long long>(fnv1a(encoded)));
    return encoded.substr(0, kLongestEncoding) + suffix;
}

std::string path() {
    if (const char* chosen = secure_getenv("PELLORAN_NOTIFICATION_DIR"); chosen && *chosen) {
        return chosen;
    }
    // Only an absolute runtime directory that the real user owns is accepted.
    if (const char* runtime = secure_getenv("XDG_RUNTIME_DIR");
        runtime && runtime[0] == '/' && isOwnDirectory(runtime)) {
        return std::string(runtime) + "/pelloran-notifications";
    }
    // A set-user-id program cannot trust its environment, yet must meet its
    // user's processes: the runtime directory that login sessions name is
    // found in the file system.
    const std::string userRuntime = "/run/user/" + std::to_string(getuid());
    if (isOwnDirectory(userRuntime.c_str())) return userRuntime + "/pelloran-notifications";
    // Never a shared directory such as /tmp, where another user could take
    // the name first; the home comes from the password database, which the
    // caller cannot change as it can HOME.
    const std::string home = realUserHome();
    if (home.empty() || home[0] != '/') return {};
    return home + (home.back() == '/' ? "" : "/") + ".pelloran-notifications";
}

int openNameDirectory(const String& name, bool create) {
    // Held for the whole function, so each mkdirat, openat and fchmod below runs with the real
    // user's file ids.
    RealUserFiles asUser;
    std::string base = path();
    if (base.empty()) {
        log("notifications: the user has no runtime directory and no home");
        return -1;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const auto slash = base.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : base.substr(0, slash);
    const int parentFd =
        open(slash == std::string::npos ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        // A missing parent is only logged when the caller asked for the tree to be created.
        if (create || errno != ENOENT) logFailure("cannot open", parent);
        return -1;
    }
    const int baseFd = openOwnDirectory(
        parentFd, slash == std::string::npos ? base : base.substr(slash + 1), create);
    // The child's descriptor stays valid on its own, so the parent can be closed at once.
    close(parentFd);
    if (baseFd < 0) return -1;
    const int nameFd = openOwnDirectory(baseFd, encodeName(name), create);
    close(baseFd);
    return nameFd;
}

std::string entryPath(int directoryFd, const std::string& entry) {
    // The path resolves only where /proc is mounted, and only while the descriptor stays open.
    return "/proc/self/fd/" + std::to_string(directoryFd) + "/" + entry;
}

RealUserFiles::RealUserFiles() {
    // When real and effective ids already match, nothing is switched, and the destructor restores
    // nothing.
    if (getuid() == geteuid() && getgid() == getegid()) return;
    switched_ = true;
    // setfsgid and setfsuid return the previous ids, which the destructor restores in reverse
    // order.
    savedGid_ = setfsgid(getgid());
    savedUid_ = setfsuid(getuid());
}

RealUserFiles::~RealUserFiles() {
    if (!switched_) return;
    setfsuid(static_cast<uid_t>(savedUid_));
    setfsgid(static_cast<gid_t>(savedGid_));
}

}  // namespace platform::notification_directory
