#pragma once
// Launch of a program with an environment. The program starts detached, in a
// session of its own, with no arguments and with the caller's environment plus
// the given variables; the caller never waits for it and keeps no zombie of it.
#include <map>
#include <optional>

#include "platform/string.h"

namespace platform {

// A reference to a file that existed when it was made.
class FileReference {
  public:
    // None when the path names no existing file.
    static std::optional<FileReference> forPath(const String& path);
    const String& path() const { return path_; }

  private:
    explicit FileReference(String path) : path_(std::move(path)) {}
    String path_;
};

// Variables added to the caller's environment; they replace those of the same name.
using Environment = std::map<String, String>;

// Whether the program was started.
bool launchApplication(const FileReference& application, const Environment& environment);

}  // namespace platform
