#pragma once
// The files the server keeps under the user's home folder while it runs.
#include <cstdint>
#include <optional>
#include <string>

namespace mistrane {

// "~/Library/Application Support/Mistrane/<name>" with "~" expanded.
std::string serverFilePath(const char* name);

// Whether the server's "drive" file exists as a regular file.
bool serverDriveExists();

// What tells one version of a file from another without reading it.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the "port" file, links followed; none when there is no such file.
std::optional<FileStamp> serverPortFileStamp();

// The whole "port" file as UTF-8 text; none when it is no regular file, cannot
// be read or is not UTF-8.
std::optional<std::string> readServerPortFile();

// Whether the port text can stand as a port in a URL: decimal digits only.
bool isPortText(const std::string& text);

}  // namespace mistrane
