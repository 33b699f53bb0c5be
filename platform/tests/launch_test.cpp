/*
 * Tests launchApplication and FileReference::forPath by writing a shell script into a scratch
 * folder, starting it through the launcher, and reading back a report the script writes about its
 * arguments, environment and session. The fixture's SetUp writes the script and makes it
 * executable by the owner. awaitReport polls for that report for up to ten seconds. zombieChildren
 * scans /proc so a test can check that the launcher leaves no unreaped child behind.
 */
#include "platform/launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scratch folder with a program that writes what it was started with.
class Launch : public ::testing::Test {
  protected:
    void SetUp() override {
        program = dir / "report";
        // The script writes to a temporary file and then renames it, so awaitReport never reads a
        // partial report. After the ')' of /proc/$$/stat the fourth field is the session id, which
        // equals the script's own pid only when the script leads its own session.
        std::ofstream(program) << "#!/bin/sh\n"
                                  "out=\"$(dirname \"$0\")/report.txt\"\n"
                                  "{ echo \"args=$#\"\n"
                                  "  echo \"added=$ADDED_VARIABLE\"\n"
                                  "  echo \"replaced=$REPLACED_VARIABLE\"\n"
                                  "  echo \"inherited=$INHERITED_VARIABLE\"\n"
                                  "  set -- $(cut -d')' -f2 /proc/$$/stat)\n"
                                  "  echo \"session_leader=$([ \"$4\" = $$ ] && echo yes)\"\n"
                                  "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
        fs::permissions(program, fs::perms::owner_all);
    }

    std::string awaitReport() {
        const auto report = dir / "report.txt";
        // Checks every 10 ms and gives up after ten seconds, so a failed launch shows as a
        // mismatch with "no report" rather than as a hang.
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
            if (fs::exists(report)) {
                std::stringstream text;
                text << std::ifstream(report).rdbuf();
                return text.str();
            }
        }
        return "no report";
    }

    ScratchFolder dir{"launch-test"};
    fs::path program;
};

// Children of this process that have exited and not been reaped.
int zombieChildren() {
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name in stat may hold spaces or parentheses, so parsing starts two
        // characters past the last ')', where the state letter and then the parent pid follow.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        long parent = 0;
        fields >> state >> parent;
        if (parent == getpid() && state == 'Z') ++zombies;
    }
    return zombies;
}

TEST_F(Launch, StartsDetachedWithTheCallersEnvironmentPlusTheGivenVariables) {
    // One variable is only inherited from the caller; the other is overridden by the launch list.
    setenv("INHERITED_VARIABLE", "from the caller", 1);
    setenv("REPLACED_VARIABLE", "old", 1);
    const auto reference = platform::FileReference::forPath(platform::ascii(program.string()));
    ASSERT_TRUE(reference);
    ASSERT_TRUE(platform::launchApplication(
        *reference,
        {{u"ADDED_VARIABLE", u"/Volumes/M\u00e9dia/"}, {u"REPLACED_VARIABLE", u"new"}}));
    // args=0 shows that no arguments were passed. The non-ASCII character arrives as its UTF-8
    // bytes, so the UTF-16 value was converted.
    EXPECT_EQ(awaitReport(),
              "args=0\n"
              "added=/Volumes/M\xC3\xA9"
              "dia/\n"
              "replaced=new\n"
              "inherited=from the caller\n"
              "session_leader=yes\n");
    // The caller's own environment is unchanged.
    EXPECT_EQ(getenv("ADDED_VARIABLE"), nullptr);
    EXPECT_STREQ(getenv("REPLACED_VARIABLE"), "old");

    // The launched child may be reaped in the background, so the zombie count is polled for up to
    // ten seconds before the check.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (zombieChildren() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(zombieChildren(), 0);
}

TEST_F(Launch, NoReferenceToAFileThatDoesNotExist) {
    EXPECT_FALSE(platform::FileReference::forPath(platform::ascii((dir / "missing").string())));
    EXPECT_FALSE(platform::FileReference::forPath(u""));
    // Spellings that would name another file once converted.
    const auto existing = platform::ascii(program.string());
    // An embedded NUL would cut the path short, and a lone surrogate has no UTF-8 form, so both
    // are refused even though the prefix names an existing file. A folder is accepted.
    EXPECT_FALSE(platform::FileReference::forPath(existing + u'\0' + u"x"));
    EXPECT_FALSE(platform::FileReference::forPath(existing + char16_t(0xD800)));
    EXPECT_TRUE(platform::FileReference::forPath(platform::ascii(dir.path().string())));
}

TEST_F(Launch, AFileThatCannotRunIsNotStarted) {
    const auto plain = dir / "plain";
    std::ofstream(plain) << "not a program\n";
    const auto reference = platform::FileReference::forPath(platform::ascii(plain.string()));
    ASSERT_TRUE(reference);
    // The file exists and gets a reference, but it was written by ofstream without an execute bit,
    // so launchApplication reports failure.
    EXPECT_FALSE(platform::launchApplication(*reference, {}));
}

}  // namespace
