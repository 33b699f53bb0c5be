#pragma once
// The desktop's workspace: showing a file in the file manager, moving files
// to the trash, change notices, and the mounted volumes.
#include <vector>

#include "platform/string.h"

namespace platform::workspace {

// Shows the file selected in a file-manager window; whether a file manager
// was asked. An empty root path means no particular root.
bool selectFile(const MaybeString& path, const MaybeString& rootPath);

// Moves the named entries of the directory to the trash; whether all moved.
bool recycle(const MaybeString& directory, const std::vector<String>& names);

// Tells the desktop that something changed at the path.
void noteFileSystemChanged(const String& path);

// Mount points of the local volumes, in mount order.
std::vector<String> mountedLocalVolumePaths();

// Mount points of the volumes on removable media.
std::vector<String> mountedRemovableMedia();

// The type name of the file system that holds the path; no string when it
// cannot be read.
MaybeString fileSystemType(const String& path);

}  // namespace platform::workspace
