#pragma once
// The registry of watched folders: folder path to id, and the id's decimal
// text to path. The server's threads change it while the listener thread
// reads it; every operation holds the lock for its own duration only and
// hands out copies, so a call-back into Java may change it on the listener
// thread itself.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "event_mapping.h"
#include "folder_id.h"
#include "platform/string.h"

namespace dirsentry {

class FolderRegistry : public FolderLookup {
  public:
    // Replaces the path's earlier entry and the id's earlier entry, each in
    // its own map; nothing reconciles the two maps afterwards.
    void addFolder(const platform::String& path, FolderID id);
    // Removes the id's entry and the entry of the path it names, whatever id
    // that path holds now. An id without an entry changes nothing. Returns the
    // path that is no longer registered, if any.
    platform::MaybeString removeFolderByID(FolderID id);

    MaybeFolderID folderIDForPath(const platform::String& path) const override;
    platform::MaybeString pathForFolderID(FolderID id) const override;
    std::vector<FolderID> folderIDsBelow(const platform::String& path) const override;
    // One id per registered path (an id registered under two paths comes twice).
    std::vector<FolderID> allFolderIDs() const;
    std::vector<platform::String> allFolderPaths() const;

    // The by-id map's key: the signed decimal text (42, -1, 0).
    static platform::String keyFor(FolderID id);

  private:
    mutable std::mutex _registryLock;
    std::unordered_map<platform::String, FolderID> _watchedFoldersByPath;
    std::unordered_map<platform::String, platform::String> _watchedFoldersByID;
};

}  // namespace dirsentry
