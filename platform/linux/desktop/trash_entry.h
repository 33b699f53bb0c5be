#pragma once
// Naming inside a trash folder of the freedesktop.org trash layout:
// files/<name> holds the entry and info/<name>.trashinfo where it came from.
#include <ctime>
#include <string>

namespace platform::desktop {

// The name of the attempt-th try (1, 2, ...) to place `name` in the trash:
// the name itself, then "report.2.txt", "report.3.txt"... (the number goes
// before the last extension; a leading dot starts no extension).
std::string trashEntryName(const std::string& name, int attempt);

// The .trashinfo text: the original path (absolute, or relative to the
// volume's top folder for a volume's trash), percent-encoded, and the
// deletion time in local time.
std::string trashInfo(const std::string& originalPath, const std::tm& deletedAt);

}  // namespace platform::desktop
