#include "platform/process_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "named_processes.h"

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
    NamedProcesses processes;
    const std::string name = NamedProcesses::name(20);
    const pid_t pid = processes.start(name, NamedProcesses::Start::throughLink);
    const auto child = recordOf(pid);
    ASSERT_TRUE(child);
    EXPECT_EQ(name.substr(0, 16), child->command);
}

// The executable's link then ends in " (deleted)", which is no part of the name.
TEST(ProcessTable, NamesAProgramWhoseFileIsGoneAfterItsFile) {
    NamedProcesses processes;
    const std::string name = NamedProcesses::name(15);
    const pid_t pid = processes.start(name);
    processes.removePrograms();
    const auto child = recordOf(pid);
    ASSERT_TRUE(child);
    EXPECT_EQ(name, child->command);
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
