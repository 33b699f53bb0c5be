/*
 * Checks that macFuseUninstallScript picks the script under /System/Library for codes below
 * 0x1050, including 0 from a failed query, and the one under /Library from 0x1050 on.
 */
#include "uninstall_script.h"

#include <gtest/gtest.h>

TEST(MacFuseUninstallScript, TenFiveAndLaterUseTheLibraryBundle) {
    const std::string system =
        "/System/Library/Filesystems/fusefs.fs/Support/uninstall-macfuse-core.sh";
    const std::string library = "/Library/Filesystems/fusefs.fs/Support/uninstall-macfuse-core.sh";
    EXPECT_EQ(macFuseUninstallScript(0), system);  // a failed query
    EXPECT_EQ(macFuseUninstallScript(0x1049), system);
    EXPECT_EQ(macFuseUninstallScript(0x104F), system);
    EXPECT_EQ(macFuseUninstallScript(0x1050), library);
    EXPECT_EQ(macFuseUninstallScript(0x1068), library);
}
