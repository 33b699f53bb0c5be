/*
 * Finds the thumbnailer for a MIME type by walking entryFolders in order and reading each
 * ".thumbnailer" file, up to a size cap, through parseEntry. The first entry that handles the type
 * and whose TryExec and Exec programs resolve to absolute paths wins. File names seen in an
 * earlier folder are skipped in later ones. The result carries the Exec words unfilled, for
 * commandLine.
 */
#include "thumbnailers/registry.h"

#include <dirent.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/regular_file.h"
#include "platform/temporary_files.h"
#include "thumbnailers/entry.h"

namespace platform::thumbnailers {
namespace {

// Entries larger than 64 KiB are not read.
constexpr std::size_t kMaxEntryBytes = 64u << 10;

// An unset variable reads as the empty string.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The absolute path of a program named in an entry; none when not installed.
std::optional<std::string> installedProgram(const std::string& name) {
    // An absolute name counts only if it is executable. Any other name is looked up on PATH.
    if (name.empty()) return std::nullopt;
    if (name.front() == '/') {
        if (access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    gchar* found = g_find_program_in_path(name.c_str());
    if (!found) return std::nullopt;
    std::string path = found;
    g_free(found);
    // A PATH search can return a relative path, for example through a relative PATH entry. Such a
    // result is refused, so Thumbnailer::program is always absolute.
    if (path.front() != '/') return std::nullopt;
    return path;
}

// Compares through GLib's content-type rules, not by string equality.
bool handles(const Entry& entry, const std::string& mimeType) {
    return std::any_of(entry.mimeTypes.begin(), entry.mimeTypes.end(), [&](const auto& type) {
        return g_content_type_equals(type.c_str(), mimeType.c_str());
    });
}

// The ".thumbnailer" files of a folder, in name order.
std::vector<std::string> entryNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    // A missing or unreadable folder adds no entries.
    if (!directory) return names;
    constexpr std::string_view suffix = ".thumbnailer";
    while (const dirent* item = readdir(directory)) {
        const std::string_view name = item->d_name;
        // The bare name ".thumbnailer" is excluded by the strict size check.
        if (name.size() > suffix.size() && name.ends_with(suffix)) names.emplace_back(name);
    }
    closedir(directory);
    // readdir returns names in no set order, so sorting makes the choice within a folder
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> entryFolders() {
    std::string userData = environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share. With no home directory
    // known, there is no user folder.
    if (userData.empty() || userData.front() != '/') {
        if (const MaybeString home = homeDirectory()) userData = toUtf8(*home) + "/.local/share";
    }
    std::string systemData = environment("XDG_DATA_DIRS");
    if (systemData.empty()) systemData = "/usr/local/share/:/usr/share/";

    std::vector<std::string> folders;
    if (!userData.empty()) folders.push_back(userData + "/thumbnailers");
    // Splits on ':' up to and including an empty last segment, using <= so the text after the
    // final colon is still read. For example, "/a::/b" gives "/a", "" and "/b". The empty one is
    // dropped. The default's trailing slashes yield paths such as
    // "/usr/local/share//thumbnailers".
    for (std::size_t start = 0; start <= systemData.size();) {
        // When no ':' remains, npos is clamped to the end, and start then moves past it, ending
        // the loop.
        const std::size_t end = std::min(systemData.find(':', start), systemData.size());
        const std::string folder = systemData.substr(start, end - start);
        // Relative folders are ignored, as the base directory rules ask.
        if (!folder.empty() && folder.front() == '/') folders.push_back(folder + "/thumbnailers");
        start = end + 1;
    }
    return folders;
}

std::optional<Thumbnailer> thumbnailerFor(const std::string& mimeType) {
    std::set<std::string> seen;
    for (const std::string& folder : entryFolders()) {
        for (const std::string& name : entryNames(folder)) {
            // The name is marked seen before the file is read. An earlier file of that name hides
            // later ones even when it fails to parse or does not handle this type.
            if (!seen.insert(name).second) continue;
            const auto text = readRegularFile(folder + "/" + name, kMaxEntryBytes);
            const auto entry = text ? parseEntry(*text) : std::nullopt;
            if (!entry || !handles(*entry, mimeType)) continue;
            // An entry whose TryExec program is not installed is skipped.
            if (!entry->tryExec.empty() && !installedProgram(entry->tryExec)) continue;
            // If the Exec program is missing, the search goes on to the next entry.
            if (auto program = installedProgram(entry->exec.front())) {
                return Thumbnailer{std::move(*program), entry->exec};
            }
        }
    }
    return std::nullopt;
}

}  // namespace platform::thumbnailers
