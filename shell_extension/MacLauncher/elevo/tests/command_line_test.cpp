// The argument count chooses the job; the MacFUSE reinstall.
#include "elevo_case.h"

namespace elevo::testing {
namespace {

using ElevoCommandLine = ElevoCase;

const std::string kScript =
    "/System/Library/Filesystems/fusefs.fs/Support/uninstall-macfuse-core.sh";

TEST_F(ElevoCommandLine, NoArgumentsOrThreeRunNothing) {
    writeImage("abc");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {imagePath(), "2.1", "extra"}, {"a", "b", "c", "d"}}) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.calls.empty()) << arguments.size() << " arguments";
        EXPECT_EQ(outcome.output, "");
    }
    EXPECT_TRUE(imageExists());
}

TEST_F(ElevoCommandLine, OneArgumentRunsTheUninstallScriptThenTheInstaller) {
    // Linux has no system version: the failed query counts as 0, below 10.5.
    const std::string package = "/tmp/My Packages/MacFUSE Core.pkg";
    const Outcome outcome = run({package});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.calls,
              (std::vector<Call>{
                  imageGone({kScript}),
                  imageGone({"/usr/sbin/installer", "-pkg", package, "-target", "LocalSystem"}),
              }));
    EXPECT_EQ(outcome.output, "");
}

TEST_F(ElevoCommandLine, AMissingScriptStillLeadsToTheInstaller) {
    removeProgram(kScript);
    const Outcome outcome = run({"MacFUSE.pkg"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.calls,
              (std::vector<Call>{imageGone(
                  {"/usr/sbin/installer", "-pkg", "MacFUSE.pkg", "-target", "LocalSystem"})}));
    EXPECT_EQ(outcome.output, "");
}

TEST_F(ElevoCommandLine, NoChildProcessEndsTheToolWithStatusOne) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the fork refusal filter is written for x86-64";
#endif
    writeImage("abc");
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"MacFUSE.pkg"}, {imagePath(), "2.1"}}) {
        const Outcome outcome = run(arguments, ELEVO_WITHOUT_SERVICE, /*failedForks=*/true);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.calls.empty());
        EXPECT_EQ(outcome.output, "");
    }
    // The application's processes are ended in the tool itself, and the image
    // deleted, before the first child process: opening the application again.
    EXPECT_FALSE(imageExists());
}

}  // namespace
}  // namespace elevo::testing
