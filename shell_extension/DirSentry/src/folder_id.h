#pragma once
// The folder id as the bridge keeps it: the low 32 bits of the server's Java
// long, signed, which go back to Java sign-extended.
#include <cstdint>
#include <optional>

namespace dirsentry {

using FolderID = std::int32_t;
using MaybeFolderID = std::optional<FolderID>;

// 5 and 4294967301 name the same folder; 4294967295 is -1.
constexpr FolderID folderIDFromJava(std::int64_t serverID) {
    return static_cast<FolderID>(static_cast<std::uint32_t>(serverID));
}

}  // namespace dirsentry
