#pragma once
// The home that the contextual-menu plug-in reads the server's files from,
// made in a test's own folder: "home" (set as HOME) with the server's folder
// in it, and "files" beside it for the selections.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace test_support {

// Makes the home under `root` and sets HOME to it; returns the server's folder.
inline std::filesystem::path makeServerHome(const std::filesystem::path& root) {
    const std::filesystem::path serverFolder = root / "home/Library/Application Support/Mistrane";
    std::filesystem::create_directories(serverFolder);
    std::filesystem::create_directories(root / "files");
    ::setenv("HOME", (root / "home").c_str(), 1);
    return serverFolder;
}

// Writes the files of a server that listens on `port`, with or without its drive.
inline void writeServerFiles(const std::filesystem::path& serverFolder, int port, bool drive = true) {
    std::ofstream(serverFolder / "port") << port;
    if (drive) std::ofstream(serverFolder / "drive");
}

}  // namespace test_support
