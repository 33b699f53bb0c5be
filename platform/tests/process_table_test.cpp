#include "platform/process_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<platform::ProcessRecord> copyTable() {
    std::size_t size = 0;
    EXPECT_EQ(0, platform::processTableSize(size));
    std::vector<platform::ProcessRecord> table(size);
    std::size_t copied = 0;
    EXPECT_EQ(0, platform::copyProcessTable(table, copied));
    table.resize(copied);
    return table;
}

TEST(ProcessTable, NamesThisProcessAfterTheFirstSixteenBytesOfItsExecutable) {
    // This test program's name is longer than the 15 bytes Linux keeps.
    const std::string expected = std::string(program_invocation_short_name).substr(0, 16);
    ASSERT_EQ(16u, expected.size());
    const auto table = copyTable();
    const auto own = std::find_if(table.begin(), table.end(),
                                  [](const auto& record) { return record.pid == getpid(); });
    ASSERT_NE(table.end(), own);
    EXPECT_STREQ(expected.c_str(), own->command);
}

// A program started through a symbolic link runs under the link's name, as
// Linux's own 15 bytes show; the executable's path names the target.
TEST(ProcessTable, NamesAProgramStartedThroughALinkAfterTheLink) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("process-table-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string linkName = "linked" + std::to_string(getpid()) + "sleeperxxxxxxxxxx";
    const auto link = folder / linkName;
    std::filesystem::create_symlink("/bin/sleep", link);
    const std::string path = link.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ));

    const auto table = copyTable();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(folder);
    const auto child = std::find_if(table.begin(), table.end(),
                                    [pid](const auto& record) { return record.pid == pid; });
    ASSERT_NE(table.end(), child);
    EXPECT_EQ(linkName.substr(0, 16), child->command);
}

// The executable's link then ends in " (deleted)", which is no part of the name.
TEST(ProcessTable, NamesAProgramWhoseFileIsGoneAfterItsFile) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("process-table-gone-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string name = "gone" + std::to_string(getpid()) + "xxxxxxxxxxxxxxxx";
    const auto program = folder / name.substr(0, 15);
    std::filesystem::copy_file("/bin/sleep", program);
    const std::string path = program.string();
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ));
    std::filesystem::remove_all(folder);

    const auto table = copyTable();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const auto child = std::find_if(table.begin(), table.end(),
                                    [pid](const auto& record) { return record.pid == pid; });
    ASSERT_NE(table.end(), child);
    EXPECT_EQ(name.substr(0, 15), child->command);
}

TEST(ProcessTable, EveryRecordHasAPositiveIdAndATerminatedName) {
    for (const auto& record : copyTable()) {
        EXPECT_GT(record.pid, 0);
        EXPECT_EQ('\0', record.command[platform::kCommandNameLength]);
    }
}

TEST(ProcessTable, ATableThatNoLongerFitsGivesENOMEM) {
    std::vector<platform::ProcessRecord> tooSmall(1);
    std::size_t copied = 0;
    EXPECT_EQ(ENOMEM, platform::copyProcessTable(tooSmall, copied));
}

}  // namespace
