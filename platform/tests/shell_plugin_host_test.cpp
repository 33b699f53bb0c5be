#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/plugin_host.h"
#include "scratch_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr Uuid typeA = uuidLiteral("2F6522E9-3E66-11D5-80A7-003065B300BC");
constexpr Uuid factoryA = uuidLiteral("1E0FA9E6-3244-442E-B0D1-5D6FE71A823D");

TEST(Uuids, ParseEitherCaseAndPrintUpperCase) {
    EXPECT_EQ(parseUuid("1e0fa9e6-3244-442e-b0d1-5d6fe71a823d"), factoryA);
    EXPECT_EQ(uuidString(factoryA), "1E0FA9E6-3244-442E-B0D1-5D6FE71A823D");
    EXPECT_FALSE(parseUuid("1E0FA9E6-3244-442E-B0D1-5D6FE71A823"));
    EXPECT_FALSE(parseUuid("1E0FA9E6+3244-442E-B0D1-5D6FE71A823D"));
    EXPECT_FALSE(parseUuid("1E0FA9E6-3244-442E-B0D1-5D6FE71A823G"));
}

TEST(InstanceCounts, CountPerFactoryAndNeverBelowZero) {
    constexpr Uuid other = uuidLiteral("00000000-0000-0000-0000-000000000001");
    addInstanceForFactory(other);
    addInstanceForFactory(other);
    EXPECT_EQ(instanceCountForFactory(other), 2);
    removeInstanceForFactory(other);
    removeInstanceForFactory(other);
    removeInstanceForFactory(other);
    EXPECT_EQ(instanceCountForFactory(other), 0);
}

class Bundles : public testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir / "Contents" / "MacOS"); }
    void info(const std::string& dict) {
        std::ofstream(dir / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" << dict << "</dict></plist>";
    }
    ScratchFolder dir{"platform-bundle"};
};

TEST_F(Bundles, FindFactoriesForATypeAndAreKnownByIdentifier) {
    info(R"(<key>CFBundleIdentifier</key><string>com.example.Test</string>
            <key>CFBundleExecutable</key><string>Test</string>
            <key>CFPlugInFactories</key><dict>
              <key>1E0FA9E6-3244-442E-B0D1-5D6FE71A823D</key><string>MakeIt</string></dict>
            <key>CFPlugInTypes</key><dict>
              <key>2F6522E9-3E66-11D5-80A7-003065B300BC</key>
              <array><string>1E0FA9E6-3244-442E-B0D1-5D6FE71A823D</string><string>bad</string></array>
            </dict>)");
    auto bundle = Bundle::open(dir.path());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundleWithIdentifier("com.example.Test"), bundle.get());
    EXPECT_EQ(bundle->factoriesForType(typeA), std::vector<Uuid>{factoryA});
    EXPECT_TRUE(bundle->factoriesForType(factoryA).empty());
    // No library in the bundle: no instance, and no crash.
    EXPECT_EQ(bundle->createInstance(factoryA, typeA), nullptr);
    bundle.reset();
    EXPECT_EQ(bundleWithIdentifier("com.example.Test"), nullptr);
}

TEST_F(Bundles, WithoutIdentifierOrInfoArePassedOver) {
    EXPECT_FALSE(Bundle::open(dir.path()));
    info("<key>CFBundleExecutable</key><string>Test</string>");
    EXPECT_FALSE(Bundle::open(dir.path()));
    std::ofstream(dir / "Contents" / "Info.plist") << "<plist><dict><key>";
    EXPECT_FALSE(Bundle::open(dir.path()));
}

}  // namespace
}  // namespace platform
