/*
 * Finds the object that contains this function's code through dladdr, resolves links in its path,
 * and names the file beside it.
 */
#include "confined/helper_program.h"

#include <dlfcn.h>

#include <filesystem>

namespace platform::confined {

std::string helperProgram(const std::string& name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&helperProgram), &info) == 0 || !info.dli_fname) return {};
    std::error_code error;
    const auto object = std::filesystem::canonical(info.dli_fname, error);
    if (error) return {};
    return (object.parent_path() / name).string();
}

}  // namespace platform::confined
