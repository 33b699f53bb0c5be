#pragma once
#include <string>
#include <vector>

// Runs one program to its end and ignores its exit status. The vector's first
// entry is the program's absolute path and becomes its argument 0; no shell,
// no search path. Ends the whole tool with status 1 when no child process can
// be created.
void elevo_exec(const std::vector<std::string>& vector);
