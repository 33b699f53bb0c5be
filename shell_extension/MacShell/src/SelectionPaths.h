#pragma once
// The file manager's selection as POSIX paths.
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"

namespace mistrane {

// Paths can be at most this many bytes long, the terminator not counted.
inline constexpr std::size_t longestPath = 4095;

// The paths of a list of items that can be had as aliases, of one alias, or
// of a descriptor that coerces to one; items that do not resolve are left out.
std::vector<std::string> getFilesFromDesc(const platform::Descriptor& descriptor);

// The path of the file an alias descriptor refers to, when it still resolves.
std::optional<std::string> getFileFromDesc(const platform::Descriptor& alias);

}  // namespace mistrane
