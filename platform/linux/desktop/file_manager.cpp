/*
 * Copies a file, folder or symbolic link to a path that must not exist yet, and reads or changes
 * the working directory. Every filesystem call takes an error code, so failures become false or
 * none instead of exceptions.
 */
#include "platform/file_manager.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "desktop/paths.h"

namespace platform::file_manager {

namespace fs = std::filesystem;

namespace {

// A folder copied into itself would copy its own copy without end. When
// either path cannot be resolved, the copy is not risked.
bool copiesIntoItself(const fs::path& folder, const fs::path& destination) {
    std::error_code error;
    const fs::path source = fs::canonical(folder, error);
    if (error) return true;
    const fs::path target = fs::weakly_canonical(destination, error);
    if (error) return true;
    // The comparison is by whole path components. For example, /a/b into /a/b/c matches every
    // component of the source and is refused, while /a/b into /a/bc is allowed.
    return std::mismatch(source.begin(), source.end(), target.begin(), target.end()).first ==
           source.end();
}

}  // namespace

bool copyPath(const MaybeString& source, const MaybeString& destination) {
    if (!source || !destination || source->empty() || destination->empty()) return false;
    const fs::path from = desktop::fsPath(*source);
    const fs::path to = desktop::fsPath(*destination);
    std::error_code error;
    // The copy never merges into or replaces what is already there.
    if (fs::symlink_status(to, error).type() != fs::file_type::not_found) return false;
    const fs::file_status status = fs::symlink_status(from, error);
    if (error) return false;
    if (fs::is_directory(status) && copiesIntoItself(from, to)) return false;
    // A link is copied as a link, and links inside a copied folder stay links rather than copies
    // of their targets.
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, error);
    } else if (fs::is_directory(status)) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    } else {
        // With no options, copy_file fails if the target exists, which also covers a target that
        // appears after the check above.
        fs::copy_file(from, to, fs::copy_options::none, error);
    }
    return !error;
}

bool changeCurrentDirectoryPath(const MaybeString& path) {
    return path && !path->empty() && chdir(toUtf8(*path).c_str()) == 0;
}

MaybeString currentDirectoryPath() {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    if (error) return std::nullopt;
    return desktop::fromFsPath(current);
}

}  // namespace platform::file_manager
