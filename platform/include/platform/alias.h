#pragma once
// Aliases: an alias record holds a reference to one file (its device, inode
// and path), which stops resolving when that file is gone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"

namespace platform {

struct FileReference {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string path;
};

// The alias record of an existing file; none when the file does not exist.
std::optional<std::vector<std::uint8_t>> newAliasRecord(const std::string& path);

// The POSIX path a file URL names: "file:///..." or "file://localhost/...",
// percent-escapes decoded. None for any other URL, another host, or a path
// that holds an escaped NUL.
std::optional<std::string> pathOfFileUrl(const std::string& url);

// An alias descriptor ('alis') of an existing file; none when it does not exist.
std::optional<Descriptor> aliasDescriptor(const std::string& path);

// fileNotFound when the file the record names is gone.
Status resolveAlias(const void* record, std::size_t size, FileReference& out);

// The file's POSIX path as zero-terminated UTF-8 in a buffer of maximum bytes;
// pathBufferTooSmall when path and terminator do not fit.
Status fileReferenceMakePath(const FileReference& file, char* buffer, std::size_t maximum);

}  // namespace platform
