#include "platform/process_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
