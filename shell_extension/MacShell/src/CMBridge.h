#pragma once
// The bridge to the running server: whether it runs, its local port, the menu
// request and the action request. Exported unmangled.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MenuItems.h"
#include "platform/descriptor.h"

// Paths are POSIX paths as their UTF-8 bytes.
using PathList = std::vector<std::string>;

extern "C" {

// The port text as last read from the port file, which is read again
// whenever it changed or nothing listened on the port; none while the file is
// missing, empty or holds no port number.
extern std::optional<std::string> gServerPort;

// The menu list for the paths, or the null descriptor when there is no menu.
// Waits for the server a fraction of a second at most.
platform::Descriptor GetContextMenuItemFor(const PathList& paths);
// Returns at once: the request goes out on a thread of its own.
void ExecuteAction(const PathList& paths, std::int32_t commandId);
std::optional<std::string> getServerDataFor(const std::string& action, const PathList& paths);
std::string pathToQueryParams(const PathList& paths);
bool isTalvenStarted();
std::optional<std::string> getServerPort();

}  // extern "C"
