#pragma once
// The system's package manager, the counterpart of the system installer: the
// commands that read a package file's name and install it, each an argument
// vector whose first entry is the program's absolute path.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Prints the name of the package in the file on standard output.
std::vector<std::string> packageNameCommand(const std::string& packageFile);

// The package name in what packageNameCommand printed; none when that is not
// one valid package name.
std::optional<std::string> packageNameFromOutput(std::string_view output);

// Installs the package file (again, when that version is installed already),
// its dependencies resolved, without asking anything. A relative path is
// taken from the working directory.
std::vector<std::string> packageInstallCommand(const std::string& packageFile);

// Variables that the package manager's run needs besides the caller's own:
// no questions, and a search path that holds the system's programs.
std::vector<std::string> packageManagerEnvironment();

}  // namespace platform
