// The argument count chooses the job; the FUSE package installed again.
#include "elevo_case.h"

namespace elevo::testing {
namespace {

using ElevoCommandLine = ElevoCase;

Call installAgain(const std::string& package) {
    return imageGone({"/usr/bin/apt-get", "install", "--reinstall", "--yes", "--quiet", "-o",
                      "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold",
                      "-o", "DPkg::Lock::Timeout=300", package});
}

TEST_F(ElevoCommandLine, NoArgumentsOrThreeRunNothing) {
    writeImage("abc");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {imagePath(), "2.1", "extra"}, {"a", "b", "c", "d"}}) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.calls.empty()) << arguments.size() << " arguments";
        EXPECT_TRUE(outcome.starts.empty()) << arguments.size() << " arguments";
        EXPECT_EQ(outcome.output, "");
    }
    EXPECT_TRUE(imageExists());
}

TEST_F(ElevoCommandLine, OneArgumentInstallsThePackageAgain) {
    // A path holding spaces reaches the package manager as one argument; a
    // relative one is taken from the working directory, never as an option.
    const struct {
        std::string given;
        std::string installed;
    } cases[] = {
        {"/tmp/My Packages/FUSE Core.deb", "/tmp/My Packages/FUSE Core.deb"},
        {"fuse.deb", "./fuse.deb"},
        {"-oAPT::Get::Simulate=1", "./-oAPT::Get::Simulate=1"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run({c.given});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.calls, std::vector<Call>{installAgain(c.installed)});
        EXPECT_EQ(outcome.output, "");
    }
}

TEST_F(ElevoCommandLine, NoChildProcessEndsTheToolWithStatusOne) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the fork refusal filter is written for x86-64";
#endif
    writeImage("abc");
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"fuse.deb"}, {imagePath(), "2.1"}}) {
        const Outcome outcome = run(arguments, ELEVO_WITHOUT_SERVICE, /*failedForks=*/true);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.calls.empty());
        EXPECT_TRUE(outcome.starts.empty());
        EXPECT_EQ(outcome.output, "");
    }
    // The application's processes are ended in the tool itself, and the image
    // deleted, before the first child process: the one that starts the
    // application again.
    EXPECT_FALSE(imageExists());
}

}  // namespace
}  // namespace elevo::testing
