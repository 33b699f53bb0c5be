#include "platform/process_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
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

// A shell started from `program` under `argv0`, waiting on its standard
// input. It is returned only once it has said so: until exec has finished,
// /proc may show the name but not yet the arguments or the executable.
struct WaitingShell {
    pid_t pid = -1;
    int input = -1;

    WaitingShell(const std::string& program, const std::string& argv0) {
        int toChild[2], fromChild[2];
        EXPECT_EQ(0, pipe2(toChild, O_CLOEXEC));
        EXPECT_EQ(0, pipe2(fromChild, O_CLOEXEC));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        char* const argv[] = {const_cast<char*>(argv0.c_str()), const_cast<char*>("-c"),
                              const_cast<char*>("echo ready; read line"), nullptr};
        EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ));
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        input = toChild[1];
        char said[6] = {};
        EXPECT_EQ(6, read(fromChild[0], said, sizeof said));
        close(fromChild[0]);
    }

    ~WaitingShell() {
        close(input);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

std::optional<platform::ProcessRecord> recordOf(pid_t pid) {
    const auto table = copyTable();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [pid](const auto& record) { return record.pid == pid; });
    if (found == table.end()) return std::nullopt;
    return *found;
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
    const std::string linkName = "linked" + std::to_string(getpid()) + "shellxxxxxxxxxxxx";
    const auto link = folder / linkName;
    std::filesystem::create_symlink("/bin/sh", link);

    std::optional<platform::ProcessRecord> child;
    {
        const WaitingShell shell(link.string(), link.string());
        child = recordOf(shell.pid);
    }
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(child);
    EXPECT_EQ(linkName.substr(0, 16), child->command);
}

// The executable's link then ends in " (deleted)", which is no part of the name.
TEST(ProcessTable, NamesAProgramWhoseFileIsGoneAfterItsFile) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("process-table-gone-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string name = "gone" + std::to_string(getpid()) + "xxxxxxxxxxxxxxxx";
    const auto program = folder / name.substr(0, 15);
    std::filesystem::copy_file("/bin/sh", program);

    std::optional<platform::ProcessRecord> child;
    {
        const WaitingShell shell(program.string(), "sh");
        std::filesystem::remove_all(folder);
        child = recordOf(shell.pid);
    }
    ASSERT_TRUE(child);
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
