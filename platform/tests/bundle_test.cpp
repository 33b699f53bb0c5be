/*
 * Tests Bundle inside a scratch applications folder that PELLORAN_APPLICATIONS_DIR names during
 * each test. app() builds a Folder/Contents tree with an optional Info.plist, and plist() wraps
 * entries in a plist document. Lookup by identifier must match only a string CFBundleIdentifier in
 * a readable plist of a ".app" folder. Paths for frameworks and resources are derived from the
 * bundle's Contents.
 */
#include "platform/bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "scratch_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class BundleTest : public ::testing::Test {
  protected:
    // Set before each test, so applicationsFolder() returns the scratch path, as the first check
    // confirms.
    void SetUp() override { setenv("PELLORAN_APPLICATIONS_DIR", applications_.path().c_str(), 1); }

    fs::path app(const std::string& folder, const std::string& infoPlist) {
        const fs::path contents = applications_ / folder / "Contents";
        fs::create_directories(contents);
        // Empty text writes no Info.plist at all rather than an empty one.
        if (!infoPlist.empty()) std::ofstream(contents / "Info.plist") << infoPlist;
        return applications_ / folder;
    }

    static std::string plist(const std::string& entries) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
               entries + "</dict></plist>\n";
    }

    ScratchFolder applications_{"bundle-test"};
};

TEST_F(BundleTest, ApplicationsAreFoundByTheIdentifierInTheirInfoPlist) {
    EXPECT_EQ(applicationsFolder(), applications_.path());
    // These decoys must never match: truncated XML, an integer identifier, a missing plist, and a
    // folder without ".app".
    app("Broken.app", "<plist><dict><key>CFBundleIdentifier");
    app("NotAString.app", plist("<key>CFBundleIdentifier</key><integer>7</integer>"));
    app("NoPlist.app", "");
    app("NotAnApp", plist("<key>CFBundleIdentifier</key><string>com.vantry.Folder</string>"));
    const fs::path wanted = app(
        "Pelloran.app", plist("<key>CFBundleName</key><string>com.vantry.Name</string>"
                              "<key>CFBundleIdentifier</key><string>com.vantry.Pelloran</string>"));

    const auto found = Bundle::withIdentifier(u"com.vantry.Pelloran");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), wanted);
    for (const char16_t* missing :
         {u"com.vantry.Folder", u"com.vantry.Name", u"7", u"", u"com.vantry"}) {
        EXPECT_FALSE(Bundle::withIdentifier(missing)) << toUtf8(missing);
    }
}

TEST_F(BundleTest, FrameworksResourcesAndCode) {
    const fs::path path = app("Pelloran.app", "");
    // A missing folder gives no bundle, whereas the plist-less Pelloran.app still opens.
    EXPECT_FALSE(Bundle::atPath(applications_ / "Missing.app"));
    const auto bundle = Bundle::atPath(path);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->privateFrameworksPath(), path / "Contents" / "Frameworks");

    EXPECT_FALSE(bundle->pathForResource("icon", "icns"));
    fs::create_directories(path / "Contents" / "Resources");
    std::ofstream(path / "Contents" / "Resources" / "icon.icns") << "icns";
    EXPECT_EQ(bundle->pathForResource("icon", "icns"),
              path / "Contents" / "Resources" / "icon.icns");

    const fs::path framework = bundle->privateFrameworksPath() / "Growl.framework";
    fs::create_directories(framework);
    // load fails until a file named after the framework, without its ".framework" suffix, exists
    // inside it.
    EXPECT_FALSE(Bundle::atPath(framework)->load()) << "no code in the framework";
    std::ofstream(framework / "Growl") << "code";
    EXPECT_TRUE(Bundle::atPath(framework)->load());
}

}  // namespace
}  // namespace platform
