#pragma once
// The files the server keeps under the user's home folder while it runs.
#include <optional>
#include <string>

namespace mistrane {

// "~/Library/Application Support/Mistrane/<name>" with "~" expanded.
std::string serverFilePath(const char* name);

// Whether the server's "drive" file exists as a regular file.
bool serverDriveExists();

// The whole "port" file as UTF-8 text; none when it is no regular file, cannot
// be read or is not UTF-8.
std::optional<std::string> readServerPortFile();

// Whether the port text can stand as a port in a URL: decimal digits only.
bool isPortText(const std::string& text);

}  // namespace mistrane
