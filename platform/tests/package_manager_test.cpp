/*
 * Checks two package helpers: reading one package name out of command output, and building the
 * command that installs a package file.
 */
#include "platform/package_manager.h"

#include <gtest/gtest.h>

namespace {

// Accepted: lowercase letters, digits, +, - and ., at least two characters, starting with a letter
// or digit, with at most one trailing newline. Rejected: empty output, a second line, a capital, a
// space, an underscore, a leading - or ., and a NUL, kept in its case by the explicit length 10.
TEST(PackageManager, ThePackageNameIsOneValidNameAndANewline) {
    const struct {
        std::string output;
        std::optional<std::string> name;
    } cases[] = {
        {"pelloran\n", "pelloran"},
        {"pelloran", "pelloran"},
        {"libc6\n", "libc6"},
        {"g++-12\n", "g++-12"},
        {"0ad.data\n", "0ad.data"},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"p\n", std::nullopt},
        {"Pelloran\n", std::nullopt},
        {"pelloran\n\n", std::nullopt},
        {"pelloran\nother\n", std::nullopt},
        {"pelloran \n", std::nullopt},
        {"-pelloran\n", std::nullopt},
        {".pelloran\n", std::nullopt},
        {"pel_loran\n", std::nullopt},
        {std::string("pel\0loran\n", 10), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::packageNameFromOutput(c.output), c.name) << c.output;
    }
}

// The file is the command's last argument. A relative name gets "./" in front, so one starting
// with "-" cannot be read as an option; absolute paths, spaces included, stay as given.
TEST(PackageManager, ARelativePackageFileIsNeverReadAsAnOption) {
    for (const auto& [given, file] : {std::pair<std::string, std::string>{"/tmp/a b.deb", "/tmp/a b.deb"},
                                      {"a.deb", "./a.deb"},
                                      {"-oDebug::pkgDPkgPM=1", "./-oDebug::pkgDPkgPM=1"}}) {
        const auto command = platform::packageInstallCommand(given);
        EXPECT_EQ(command.front(), "/usr/bin/apt-get");
        EXPECT_EQ(command.back(), file);
    }
}

}  // namespace
