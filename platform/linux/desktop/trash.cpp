// Moving files to the trash by the freedesktop.org trash layout:
// the home trash for files on the home trash's volume, else the volume's own
// trash folder ".Trash-<uid>" at its top; nothing is ever copied across
// volumes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "desktop/mount_table.h"
#include "desktop/paths.h"
#include "desktop/read_file.h"
#include "desktop/trash_entry.h"
#include "platform/user_folders.h"
#include "platform/workspace.h"

namespace platform::workspace {
namespace {

namespace fs = std::filesystem;
using desktop::MountEntry;

// Tries enough names for any real trash; past them the trash is left alone.
constexpr int kMaxNameAttempts = 10000;

struct TrashFolder {
    fs::path root;
    // Where the recorded original path starts from: "" for absolute paths.
    fs::path base;
};

// A trash folder that someone else made (on a shared volume, say) would
// hand them the files moved into it.
bool makePrivateFolder(const fs::path& folder) {
    if (mkdir(folder.c_str(), 0700) == 0) return true;
    struct stat status {};
    return errno == EEXIST && lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid();
}

fs::path homeTrash() {
    return desktop::fsPath(user_folders::userDirectoryPaths(user_folders::kTrash).front());
}

bool sameMount(const std::optional<MountEntry>& a, const std::optional<MountEntry>& b) {
    return a && b && a->mountPoint == b->mountPoint && a->device == b->device;
}

std::optional<TrashFolder> trashFor(const fs::path& canonicalParent) {
    const auto mounts =
        desktop::parseMountInfo(desktop::readFile("/proc/self/mountinfo").value_or(""));
    const auto fileMount = desktop::mountHolding(canonicalParent, mounts);
    if (!fileMount) return std::nullopt;
    const fs::path home = homeTrash();
    std::error_code error;
    fs::create_directories(home, error);
    const fs::path homeCanonical = fs::canonical(home, error);
    if (!error && sameMount(desktop::mountHolding(homeCanonical, mounts), fileMount)) {
        return TrashFolder{homeCanonical, {}};
    }
    const fs::path top = fileMount->mountPoint;
    const fs::path volumeTrash = top / (".Trash-" + std::to_string(getuid()));
    if (!makePrivateFolder(volumeTrash)) return std::nullopt;
    return TrashFolder{volumeTrash, top};
}

bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// The info file is made first and exclusively: it claims the entry's name.
bool moveToTrash(const fs::path& source, const fs::path& originalPath, const TrashFolder& trash) {
    const fs::path files = trash.root / "files";
    const fs::path info = trash.root / "info";
    if (!makePrivateFolder(files) || !makePrivateFolder(info)) return false;
    const std::string recorded = trash.base.empty()
                                     ? originalPath.string()
                                     : originalPath.lexically_relative(trash.base).string();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string infoText = desktop::trashInfo(recorded, local);
    const std::string name = source.filename();
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string entry = desktop::trashEntryName(name, attempt);
        const fs::path infoFile = info / (entry + ".trashinfo");
        const int fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = writeAll(fd, infoText);
        const bool closed = close(fd) == 0;
        struct stat taken {};
        const fs::path target = files / entry;
        if (written && closed && lstat(target.c_str(), &taken) != 0 &&
            rename(source.c_str(), target.c_str()) == 0) {
            return true;
        }
        const bool nameTaken = written && closed && lstat(target.c_str(), &taken) == 0;
        unlink(infoFile.c_str());
        if (!nameTaken) return false;
    }
    return false;
}

// Only an entry of the folder itself: an absolute name, or one that climbs or
// descends, would move a file the caller never named by its folder.
bool isEntryName(const String& name) {
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == String::npos;
}

bool recycleOne(const fs::path& directory, const String& name) {
    if (!isEntryName(name)) return false;
    const fs::path entry = desktop::fsPath(name);
    std::error_code error;
    const fs::path source = fs::absolute(directory / entry, error);
    if (error) return false;
    struct stat status {};
    if (lstat(source.c_str(), &status) != 0) return false;
    // The entry itself is moved, a symbolic link included; only its folder is resolved.
    const fs::path parent = fs::canonical(source.parent_path(), error);
    if (error) return false;
    const auto trash = trashFor(parent);
    return trash && moveToTrash(source, parent / source.filename(), *trash);
}

}  // namespace

bool recycle(const MaybeString& directory, const std::vector<String>& names) {
    if (!directory) return false;
    bool all = true;
    for (const String& name : names) all = recycleOne(desktop::fsPath(*directory), name) && all;
    return all;
}

}  // namespace platform::workspace
