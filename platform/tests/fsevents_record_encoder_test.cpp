/*
 * These tests check the exact bytes written by appendRecord and appendDroppedRecord, and
 * round-trip other records through the test decoder. A record is a little-endian type word and
 * pid, then arguments that each carry a 2-byte kind, a 2-byte length and the value, closed by a
 * 2-byte end marker. The extended flag decides whether kCombinedEvents may appear in the type
 * word.
 */
#include <gtest/gtest.h>

#include "fsevents/record_encoder.h"
#include "support/fsevents_records.h"

namespace {

namespace fse = platform::fsevents;
using fse::backend::Record;

std::string bytes(std::initializer_list<int> values) {
    std::string result;
    // The cast turns values above 127 into the same raw byte, so hex literals such as 0xA4 compare
    // equal to what the encoder writes.
    for (const int value : values) result.push_back(static_cast<char>(value));
    return result;
}

TEST(FsEventsRecordEncoder, WritesTheExactLittleEndianLayout) {
    Record record;
    record.type = fse::kCreateFile;
    record.pid = 0x01020304;
    record.path = "/a";
    record.mode = 0100644;
    std::string out;
    fse::backend::appendRecord(out, record, false);
    // The pid 0x01020304 is written as 4,3,2,1. The path length 3 counts "/a" plus its NUL. The
    // mode 0100644 is 0x81A4, so it is written low byte first as A4 81 and padded to four bytes.
    EXPECT_EQ(out, bytes({0,    0,   0, 0, 4,    3,    2, 1,  // type word, pid
                          2,    0,   3, 0, '/',  'a',  0,     // string argument with its NUL
                          10,   0,   4, 0, 0xA4, 0x81, 0, 0,  // mode argument
                          0x3F, 0xB3}));                      // end marker
}

TEST(FsEventsRecordEncoder, DroppedEventsRecordIsTenBytes) {
    std::string out;
    fse::backend::appendDroppedRecord(out);
    // A dropped record is a type word, a zero pid and the end marker, with no arguments: 4+4+2
    // bytes.
    EXPECT_EQ(out, bytes({0xE7, 3, 0, 0, 0, 0, 0, 0, 0x3F, 0xB3}));
}

TEST(FsEventsRecordEncoder, RenameCarriesTwoPathsAndTwoModes) {
    Record record;
    record.type = fse::kRename;
    record.path = "/old";
    record.secondPath = "/new";
    record.hasSecond = true;
    // The chained assignment gives both paths the directory mode 040755.
    record.mode = record.secondMode = 040755;
    std::string out;
    fse::backend::appendRecord(out, record, false);
    const auto decoded = fse::testing::decodeRecords(out);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ(decoded->front().type(), fse::kRename);
    EXPECT_EQ(decoded->front().paths, (std::vector<std::string>{"/old", "/new"}));
    EXPECT_EQ(decoded->front().modes, (std::vector<std::uint32_t>{040755, 040755}));
}

TEST(FsEventsRecordEncoder, CombinedFlagOnlyWithExtendedInfo) {
    Record record;
    record.type = fse::kStatChanged;
    record.path = "/a";
    record.combined = true;
    // The same record is encoded once with extended info and once without, and only the type word
    // may differ.
    for (const bool extended : {false, true}) {
        std::string out;
        fse::backend::appendRecord(out, record, extended);
        const auto decoded = fse::testing::decodeRecords(out);
        ASSERT_TRUE(decoded);
        const std::uint32_t plain = fse::kStatChanged;
        EXPECT_EQ(decoded->front().typeWord, extended ? (plain | fse::kCombinedEvents) : plain);
    }
}

}  // namespace
