#include "platform/package_manager.h"

#include <algorithm>

namespace platform {
namespace {

// Debian policy 5.6.1: lower-case letters, digits, "+", "-" and ".", at
// least two characters, the first alphanumeric.
bool isPackageName(std::string_view name) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    };
    return name.size() >= 2 && name[0] != '+' && name[0] != '-' && name[0] != '.' &&
           std::all_of(name.begin(), name.end(), allowed);
}

}  // namespace

std::vector<std::string> packageNameCommand(const std::string& packageFile) {
    return {"/usr/bin/dpkg-deb", "--field", "--", packageFile, "Package"};
}

std::optional<std::string> packageNameFromOutput(std::string_view output) {
    if (output.ends_with('\n')) output.remove_suffix(1);
    if (!isPackageName(output)) return std::nullopt;
    return std::string(output);
}

std::vector<std::string> packageInstallCommand(const std::string& packageFile) {
    // apt-get takes an argument as a file only when it holds a "/": "./" also
    // keeps a name that starts with "-" from being read as an option.
    const std::string file = packageFile.starts_with('/') ? packageFile : "./" + packageFile;
    return {"/usr/bin/apt-get", "install", "--reinstall", "--yes", "--quiet",
            // Configuration files the administrator changed are kept, unasked.
            "-o", "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold",
            // Another run of the package manager is waited for, not failed on.
            "-o", "DPkg::Lock::Timeout=300", file};
}

std::vector<std::string> packageManagerEnvironment() {
    return {"DEBIAN_FRONTEND=noninteractive",
            "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
}

}  // namespace platform
