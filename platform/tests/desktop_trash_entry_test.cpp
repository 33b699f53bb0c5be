/*
 * Tests the name of a trash entry for a given attempt and the text of the info record written for
 * a deleted path.
 */
#include <gtest/gtest.h>

#include "desktop/trash_entry.h"

namespace {

using platform::desktop::trashEntryName;
using platform::desktop::trashInfo;

struct NameCase {
    std::string name;
    int attempt;
    std::string entry;
};

class TrashEntryName : public testing::TestWithParam<NameCase> {};

TEST_P(TrashEntryName, NumberGoesBeforeTheLastExtension) {
    EXPECT_EQ(trashEntryName(GetParam().name, GetParam().attempt), GetParam().entry);
}

// Attempt 1 keeps the name. Later attempts put the number before the last extension only, or
// append it to a name without one or with only a leading dot. A trailing dot stays after the
// number.
INSTANTIATE_TEST_SUITE_P(Names, TrashEntryName,
                         testing::Values(NameCase{"report.txt", 1, "report.txt"},
                                         NameCase{"report.txt", 2, "report.2.txt"},
                                         NameCase{"report.txt", 13, "report.13.txt"},
                                         NameCase{"archive.tar.gz", 2, "archive.tar.2.gz"},
                                         NameCase{"folder", 3, "folder.3"},
                                         NameCase{".profile", 2, ".profile.2"},
                                         NameCase{"name.", 2, "name.2."}));

TEST(TrashInfo, RecordsEncodedPathAndLocalDate) {
    std::tm date{};
    date.tm_year = 2026 - 1900;
    date.tm_mon = 11;
    date.tm_mday = 4;
    date.tm_hour = 9;
    date.tm_min = 5;
    date.tm_sec = 7;
    // Spaces, the percent sign and each byte above ASCII are percent-encoded. tm_mon counts from
    // zero, so 11 prints as 12, and every date field is zero-padded.
    EXPECT_EQ(trashInfo("/home/ann/My Files/caf\xC3\xA9 100%.txt", date),
              "[Trash Info]\n"
              "Path=/home/ann/My%20Files/caf%C3%A9%20100%25.txt\n"
              "DeletionDate=2026-12-04T09:05:07\n");
}

TEST(TrashInfo, NewlineAndEqualsCannotBreakTheFile) {
    std::tm date{};
    date.tm_year = 100;
    date.tm_mday = 1;
    // Encoding the newline and the equals sign keeps the value on its own line, so it cannot add a
    // second Path key.
    EXPECT_EQ(trashInfo("a\nPath=/etc", date),
              "[Trash Info]\nPath=a%0APath%3D/etc\nDeletionDate=2000-01-01T00:00:00\n");
}

}  // namespace
