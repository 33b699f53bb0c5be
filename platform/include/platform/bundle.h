#pragma once
// Bundles: folders with a fixed layout ("Contents/Info.plist",
// "Contents/Frameworks", "Contents/Resources"). Applications are looked up by
// identifier in the applications folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/string.h"

namespace platform {

// "/Applications", unless PELLORAN_APPLICATIONS_DIR names another folder (not
// in a set-user-id process).
std::filesystem::path applicationsFolder();

class Bundle {
  public:
    // The application in the applications folder whose Info.plist gives this
    // CFBundleIdentifier; none when no application does.
    static std::optional<Bundle> withIdentifier(const String& identifier);
    // The bundle at the path; none when there is no folder there.
    static std::optional<Bundle> atPath(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path privateFrameworksPath() const;
    // The resource "<name>.<type>"; none when the bundle has no such file.
    std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                         std::string_view type) const;
    // Loads the bundle's code: true when its executable (the file named after
    // the bundle, at its top) is there. The frameworks that the platform
    // stands in for are part of the platform layer, so nothing more is loaded.
    bool load() const;

  private:
    explicit Bundle(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace platform
