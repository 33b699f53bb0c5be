/*
 * Keeps the watched folders in two maps behind one mutex: path to id, and the id's decimal text to
 * path. Each call locks only for its own lookups and returns copies. folderIDsBelow builds its
 * sorted result after releasing the lock.
 */
#include "folder_registry.h"

#include <map>
#include <string>

namespace dirsentry {

void FolderRegistry::addFolder(const platform::String& path, FolderID id) {
    const std::lock_guard lock(_registryLock);
    _watchedFoldersByPath[path] = id;
    // Re-adding a path under a new id leaves the old id's entry still naming that path.
    _watchedFoldersByID[keyFor(id)] = path;
}

platform::MaybeString FolderRegistry::removeFolderByID(FolderID id) {
    const auto key = keyFor(id);
    const std::lock_guard lock(_registryLock);
    const auto entry = _watchedFoldersByID.find(key);
    if (entry == _watchedFoldersByID.end()) return std::nullopt;
    platform::MaybeString unregistered;
    // The path entry may already be gone, or may now hold another id; it is erased either way, and
    // the path is returned only when an entry was there.
    if (_watchedFoldersByPath.erase(entry->second) > 0) unregistered = entry->second;
    _watchedFoldersByID.erase(entry);
    return unregistered;
}

MaybeFolderID FolderRegistry::folderIDForPath(const platform::String& path) const {
    const std::lock_guard lock(_registryLock);
    const auto entry = _watchedFoldersByPath.find(path);
    if (entry == _watchedFoldersByPath.end()) return std::nullopt;
    return entry->second;
}

platform::MaybeString FolderRegistry::pathForFolderID(FolderID id) const {
    const auto key = keyFor(id);
    const std::lock_guard lock(_registryLock);
    const auto entry = _watchedFoldersByID.find(key);
    if (entry == _watchedFoldersByID.end()) return std::nullopt;
    return entry->second;
}

std::vector<FolderID> FolderRegistry::allFolderIDs() const {
    const std::lock_guard lock(_registryLock);
    std::vector<FolderID> ids;
    ids.reserve(_watchedFoldersByPath.size());
    // The map is unordered, so the ids come in no set order.
    for (const auto& [path, id] : _watchedFoldersByPath) ids.push_back(id);
    return ids;
}

std::vector<FolderID> FolderRegistry::folderIDsBelow(const platform::String& path) const {
    // The path "/W" gives the prefix "/W/", so "/W/a" is below it but "/Wx" is not. The root "/"
    // is used as it stands, so it is not doubled.
    const platform::String prefix = path == u"/" ? path : path + u"/";
    std::map<platform::String, FolderID> below;
    {
        const std::lock_guard lock(_registryLock);
        for (const auto& [folder, id] : _watchedFoldersByPath) {
            // The longer-than-prefix test excludes a registered "/W/" itself, since it equals the
            // prefix.
            if (folder.size() > prefix.size() && folder.starts_with(prefix)) below.emplace(folder, id);
        }
    }
    std::vector<FolderID> ids;
    // The ordered map yields the ids in path order.
    for (const auto& entry : below) ids.push_back(entry.second);
    return ids;
}

std::vector<platform::String> FolderRegistry::allFolderPaths() const {
    const std::lock_guard lock(_registryLock);
    std::vector<platform::String> paths;
    paths.reserve(_watchedFoldersByPath.size());
    for (const auto& [path, id] : _watchedFoldersByPath) paths.push_back(path);
    return paths;
}

platform::String FolderRegistry::keyFor(FolderID id) { return platform::ascii(std::to_string(id)); }

}  // namespace dirsentry
