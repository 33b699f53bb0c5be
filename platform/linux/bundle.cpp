/*
 * Locates application bundles, folders ending in .app under the applications folder, matching them
 * by the CFBundleIdentifier string in Contents/Info.plist. A Bundle holds one folder's path and
 * finds resources and frameworks by fixed layout under Contents. File-system errors are swallowed
 * and read as absence.
 */
#include "platform/bundle.h"

#include <stdlib.h>

#include <string>
#include <system_error>

#include "info_plist.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The value of a top-level string key of an XML property list, or nothing.
std::optional<std::string> infoString(const fs::path& plist, const char* key) {
    pugi::xml_document document;
    if (!detail::loadInfoPlist(document, plist)) return std::nullopt;
    const pugi::xml_node dict = document.child("plist").child("dict");
    for (pugi::xml_node node = dict.child("key"); node; node = node.next_sibling("key")) {
        if (std::string_view(node.child_value()) != key) continue;
        const pugi::xml_node value = node.next_sibling();
        // A matching key whose next element is not a string ends the search with nothing; later
        // keys are not tried.
        if (std::string_view(value.name()) != "string") return std::nullopt;
        return std::string(value.child_value());
    }
    return std::nullopt;
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::filesystem::path applicationsFolder() {
    // secure_getenv ignores the variable in setuid or setgid processes; an empty value falls back
    // too.
    const char* moved = secure_getenv("PELLORAN_APPLICATIONS_DIR");
    return (moved && *moved) ? fs::path(moved) : fs::path("/Applications");
}

std::optional<Bundle> Bundle::withIdentifier(const String& identifier) {
    const std::string wanted = toUtf8(identifier);
    std::error_code error;
    fs::directory_iterator entries(applicationsFolder(), error);
    if (error) return std::nullopt;
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().extension() != ".app" || !isDirectory(entry.path())) continue;
        // A missing or unreadable Info.plist compares as nothing and never equals the wanted text.
        if (infoString(entry.path() / "Contents" / "Info.plist", "CFBundleIdentifier") == wanted) {
            return Bundle(entry.path());
        }
    }
    return std::nullopt;
}

std::optional<Bundle> Bundle::atPath(const std::filesystem::path& path) {
    if (!isDirectory(path)) return std::nullopt;
    return Bundle(path);
}

std::filesystem::path Bundle::privateFrameworksPath() const {
    return path_ / "Contents" / "Frameworks";
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name,
                                                             std::string_view type) const {
    // For name "Icon" and type "png" this is Contents/Resources/Icon.png.
    fs::path resource = path_ / "Contents" / "Resources" / std::string(name);
    resource += ".";
    resource += std::string(type);
    if (!isFile(resource)) return std::nullopt;
    return resource;
}

// Checks only that a regular file named after the folder's stem (Foo.app gives Foo) exists;
// nothing is loaded.
bool Bundle::load() const { return isFile(path_ / path_.stem()); }

}  // namespace platform
