// Updates and the FUSE package installed for real by the system's package
// manager, from real images. The packages are made by the test and purged
// after it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "evp_md5.h"
#include "update_case.h"

namespace elevo::testing {
namespace {

namespace fs = std::filesystem;

// The product's package as the test build of the tool knows it, and another.
const std::string kProductPackage = ELEVO_TEST_PACKAGE;
const std::string kOtherPackage = ELEVO_TEST_PACKAGE "-other";

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (const size_t count = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, count);
        pclose(pipe);
    }
    return text;
}

bool installed(const std::string& package) {
    return output("dpkg-query -W -f='${Status}' " + package + " 2>/dev/null") ==
           "install ok installed";
}

// The file each test package installs.
fs::path markerOf(const std::string& package) { return fs::path("/usr/share") / package / "marker"; }

// Each on its own (apt-get does nothing for a list that names one it never
// saw), waiting for the package database as the tool's installs do.
void purgeTestPackages() {
    for (const auto& package : {kProductPackage, kOtherPackage}) {
        std::system(("apt-get purge --yes --quiet -o DPkg::Lock::Timeout=300 " + package +
                     " >/dev/null 2>&1")
                        .c_str());
    }
}

// Whether anything is mounted from the case's folder, in this namespace.
bool mountedFrom(const fs::path& folder) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        if (line.find(folder.string()) != std::string::npos) return true;
        if (line.find("Pelloran\\040Install") != std::string::npos) return true;
    }
    return false;
}

class ElevoInstall : public ElevoUpdate {
  protected:
    void SetUp() override {
        ElevoUpdate::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        purgeTestPackages();
    }
    void TearDown() override {
        purgeTestPackages();
        ElevoUpdate::TearDown();
    }

    // A Debian package of that name, built with dpkg-deb, that installs its
    // marker file. Its path.
    fs::path makePackage(const std::string& name, const fs::path& where) const {
        const fs::path tree = folder_ / ("tree-" + name);
        fs::create_directories(tree / "DEBIAN");
        fs::create_directories(tree / markerOf(name).relative_path().parent_path());
        std::ofstream(tree / "DEBIAN" / "control")
            << "Package: " << name << "\nVersion: 1.0\nArchitecture: all\n"
            << "Maintainer: Pelloran tests <tests@example.invalid>\n"
            << "Description: made by elevo's tests\n";
        std::ofstream(tree / markerOf(name).relative_path()) << "installed by elevo\n";
        fs::create_directories(where.parent_path());
        const bool built = std::system(("dpkg-deb --root-owner-group --build '" + tree.string() +
                                        "' '" + where.string() + "' >/dev/null 2>&1")
                                           .c_str()) == 0;
        fs::remove_all(tree);
        EXPECT_TRUE(built) << where;
        return where;
    }

    // Runs the tool as it installs for real, and checks that it left nothing
    // behind.
    Outcome install(const std::vector<std::string>& arguments) const {
        const Outcome outcome = run(arguments, ELEVO_INSTALLING);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, "");
        EXPECT_FALSE(mountedFrom(folder_));
        EXPECT_FALSE(loopDeviceAttachedUnder(folder_));
        return outcome;
    }
};

class ElevoInstallVolume : public ElevoInstall, public ::testing::WithParamInterface<VolumeKind> {};

// Whether the kernel mounts file systems of that type.
bool kernelMounts(const std::string& type) {
    std::ifstream known("/proc/filesystems");
    for (std::string line; std::getline(known, line);) {
        if (line.ends_with("\t" + type)) return true;
    }
    return false;
}

TEST_P(ElevoInstallVolume, AMatchingDigestInstallsTheProductsPackage) {
    if (GetParam() == VolumeKind::iso9660 && !kernelMounts("iso9660")) {
        GTEST_SKIP() << "this kernel has no ISO 9660 file system";
    }
    const auto package = makePackage(kProductPackage, folder_ / "package.deb");
    const auto service = serve({200, digestReply(writeVolumeImage(GetParam(), package))});
    const Outcome outcome = install({imagePath(), "2.1.0"});
    EXPECT_TRUE(installed(kProductPackage));
    EXPECT_TRUE(fs::exists(markerOf(kProductPackage)));
    EXPECT_FALSE(imageExists());
    EXPECT_TRUE(outcome.starts.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ElevoInstallVolume,
                         ::testing::Values(VolumeKind::ext4, VolumeKind::iso9660,
                                           VolumeKind::squashfs),
                         [](const auto& info) {
                             return info.param == VolumeKind::ext4      ? "Ext4"
                                    : info.param == VolumeKind::iso9660 ? "Iso9660"
                                                                        : "Squashfs";
                         });

TEST_F(ElevoInstall, AnImageHoldingAnotherPackageInstallsNothing) {
    const auto package = makePackage(kOtherPackage, folder_ / "package.deb");
    const auto service =
        serve({200, digestReply(writeVolumeImage(VolumeKind::ext4, package))});
    install({imagePath(), "2.1.0"});
    EXPECT_FALSE(installed(kOtherPackage));
    EXPECT_FALSE(fs::exists(markerOf(kOtherPackage)));
    EXPECT_FALSE(imageExists());
}

TEST_F(ElevoInstall, AnImageOfAnotherLabelInstallsNothing) {
    const auto package = makePackage(kProductPackage, folder_ / "package.deb");
    const auto service = serve(
        {200, digestReply(writeVolumeImage(VolumeKind::ext4, package, "Other Install"))});
    install({imagePath(), "2.1.0"});
    EXPECT_FALSE(installed(kProductPackage));
    EXPECT_FALSE(imageExists());
}

TEST_F(ElevoInstall, ACorruptImageInstallsNothing) {
    const auto package = makePackage(kProductPackage, folder_ / "package.deb");
    writeVolumeImage(VolumeKind::ext4, package);
    {
        // Garbage over the superblock; the service vouches for these bytes.
        std::fstream image(imagePath(), std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(1024);
        image << std::string(1024, '\x5a');
    }
    const auto service = serve({200, digestReply(evpMd5OfFile(imagePath()))});
    install({imagePath(), "2.1.0"});
    EXPECT_FALSE(installed(kProductPackage));
    EXPECT_FALSE(imageExists());
}

TEST_F(ElevoInstall, TheFusePackageIsInstalledAgain) {
    const auto package = makePackage(kOtherPackage, folder_ / "My Packages" / "fuse core.deb");
    install({package.string()});
    EXPECT_TRUE(installed(kOtherPackage));
    fs::remove(markerOf(kOtherPackage));
    // Installed already: it is installed again, its files put back.
    install({package.string()});
    EXPECT_TRUE(fs::exists(markerOf(kOtherPackage)));
}

}  // namespace
}  // namespace elevo::testing
