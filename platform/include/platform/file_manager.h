#pragma once
// The file manager: copies, the process's working directory, and the
// attributes the system reads of a file. A missing path (no string) makes
// each operation fail.
#include <optional>

#include "platform/string.h"

namespace platform::file_manager {

// Copies a file, a symbolic link (as a link) or a whole folder to a
// destination that must not exist yet. Whether the copy was made.
bool copyPath(const MaybeString& source, const MaybeString& destination);

// Changes the working directory of the whole process; whether it changed.
bool changeCurrentDirectoryPath(const MaybeString& path);

// The process's working directory; no string when it cannot be read.
MaybeString currentDirectoryPath();

// The creation date of the file at the path, symbolic links followed, in
// seconds since 1970-01-01 00:00 UTC; none when the file or its file system
// keeps no creation date.
std::optional<double> creationDate(const MaybeString& path);

}  // namespace platform::file_manager
