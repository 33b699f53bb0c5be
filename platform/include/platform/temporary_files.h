#pragma once
// Temporary files and the folders they may go to.
#include "platform/file_stream.h"
#include "platform/string.h"

namespace platform {

// An anonymous temporary file, gone from the file system already, in the
// folder that TMPDIR names, else in the system's own; none when it cannot be
// made there.
FileStream temporaryFile();

// The user's temporary folder; none when the platform names none.
MaybeString temporaryDirectory();

// The user's home folder; none when the platform names none.
MaybeString homeDirectory();

}  // namespace platform
