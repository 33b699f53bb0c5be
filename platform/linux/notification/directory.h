#pragma once
// Where distributed-notification endpoints live: one directory per user, mode
// 0700, holding one directory per notification name, which holds one Unix
// socket per observer.
//
// The directory is PELLORAN_NOTIFICATION_DIR when set (read with
// secure_getenv, so a set-user-id process ignores it), else
// "pelloran-notifications" in the user's runtime directory ($XDG_RUNTIME_DIR,
// or /run/user/<uid> where the environment cannot be trusted) when that is the
// user's own, else ".pelloran-notifications" in the home that the password
// database gives. It is never in a shared directory such as /tmp. <uid> is
// always the real user, so a set-user-id program meets the user who started it.
#include <string>

#include "platform/string.h"

namespace platform::notification_directory {

// The name as one file name that cannot change the path: ASCII letters,
// digits, '_' and '-' stand for themselves, every other code unit is "%XXXX"
// (hex), the empty name is "%". A name whose encoding would be too long is cut
// and ends in "~" and a 64-bit hash of the whole encoding; receivers check the
// name in every frame, so a shared directory never mixes two names' payloads.
std::string encodeName(const String& name);

// Empty when the user has neither a runtime directory nor a home.
std::string path();

// A descriptor of the name's directory (O_DIRECTORY, close-on-exec), made with
// mode 0700 along with the user's directory when `create` is set. -1 when it
// does not exist and `create` is not set, or when it cannot be used (logged):
// a directory owned by another user is never used.
int openNameDirectory(const String& name, bool create);

// A path through which bind() and connect() reach an entry of a directory
// descriptor, however long the directory's own path is.
std::string entryPath(int directoryFd, const std::string& entry);

// While it lives, the calling thread's file operations use the real user's
// ids; in a set-user-id process that keeps its root rights out of a directory
// that the user owns. Elsewhere it does nothing.
class RealUserFiles {
  public:
    RealUserFiles();
    ~RealUserFiles();
    RealUserFiles(const RealUserFiles&) = delete;
    RealUserFiles& operator=(const RealUserFiles&) = delete;

  private:
    bool switched_ = false;
    int savedUid_ = 0;
    int savedGid_ = 0;
};

}  // namespace platform::notification_directory
