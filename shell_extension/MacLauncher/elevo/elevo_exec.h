#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Runs one program to its end and ignores its exit status. The vector's first
// entry is the program's absolute path and becomes its argument 0; no shell,
// no search path. The program gets the tool's environment with `environment`
// ("NAME=value" entries) added, and /dev/null as its standard input, output
// and error: those of the tool lead into a pipe that nobody reads. Ends the
// whole tool with status 1 when no child process can be created.
void elevo_exec(const std::vector<std::string>& vector,
                const std::vector<std::string>& environment = {});

// The same, giving what the program wrote on its standard output; none when it
// wrote more than `limit` bytes.
std::optional<std::string> elevo_read(const std::vector<std::string>& vector, std::size_t limit);
