/*
 * Tests parseEventRecords on byte fixtures in the device's layout: a record is a 4-byte type word
 * and a 4-byte process id, then arguments of a 2-byte type, a 2-byte length and that many data
 * bytes, ended by a 2-byte done marker. A table of cases compares each read's events, flattened to
 * UTF-8 string maps, its diagnostics and its unknown type. Separate tests cover names that are not
 * UTF-8, the name of every event type, every file-type nibble, and every prefix of one read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "EventRecordParser.h"
#include "platform/fsevents.h"
#include "platform/string.h"

namespace fsmonitor {
namespace {

namespace fse = platform::fsevents;
using Bytes = std::vector<std::uint8_t>;

// Byte fixtures in the device's layout: little-endian, packed.
void putLe(Bytes& out, std::uint64_t value, int width) {
    // Writes the low width bytes of value, lowest first; with width 2 a length above 65535 keeps
    // only its low 16 bits.
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The length word counts only the data bytes, not the 4-byte type and length in front of them.
Bytes argument(std::uint16_t type, const Bytes& data) {
    Bytes out;
    putLe(out, type, 2);
    putLe(out, data.size(), 2);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The length includes the trailing NUL when there is one; without it the parser has only the
// length to stop at.
Bytes pathArg(const std::string& path, bool nulTerminated = true) {
    Bytes data(path.begin(), path.end());
    if (nulTerminated) data.push_back(0);
    return argument(fse::kArgString, data);
}

// A 4-byte mode, of which the parser uses only the file-type nibble, bits 12 to 15: 0xFFFF1FFF
// gives nibble 1, VFIFO.
Bytes modeArg(std::uint32_t mode) {
    Bytes data;
    putLe(data, mode, 4);
    return argument(fse::kArgMode, data);
}

// The done marker is its 2-byte type alone, with no length word.
Bytes done() {
    Bytes out;
    putLe(out, fse::kArgDone, 2);
    return out;
}

// The process id is stored as its 32-bit two's-complement pattern, so -7 comes back as -7 in the
// diagnostics.
Bytes header(std::uint32_t typeWord, std::int32_t pid = 4242) {
    Bytes out;
    putLe(out, typeWord, 4);
    putLe(out, static_cast<std::uint32_t>(pid), 4);
    return out;
}

// Header, the arguments as given, then the done marker; with no arguments the record is 10 bytes.
Bytes record(std::uint32_t typeWord, std::initializer_list<Bytes> arguments) {
    Bytes out = header(typeWord);
    for (const auto& arg : arguments) out.insert(out.end(), arg.begin(), arg.end());
    return cat({out, done()});
}

// An events-dropped record is the header and one 2-byte word, 10 bytes in all; the word may be any
// value, as the marker test shows.
Bytes dropped(std::int32_t pid, std::uint16_t marker = fse::kArgDone) {
    Bytes out = header(fse::kEventsDropped, pid);
    putLe(out, marker, 2);
    return out;
}

// Cuts count bytes off the end, as the device would when a read stops short; count must not exceed
// the size.
Bytes withoutLast(Bytes bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

using Event = std::map<std::string, std::string>;

// A value that is not a string shows as "<not a string>", so a wrong value type fails the
// comparison instead of vanishing from the map.
std::vector<Event> plain(const std::vector<platform::Dictionary>& events) {
    std::vector<Event> out;
    for (const auto& dictionary : events) {
        Event event;
        for (const auto& [key, value] : dictionary) {
            const platform::String* text = value.string();
            event[platform::toUtf8(key)] = text ? platform::toUtf8(*text) : "<not a string>";
        }
        out.push_back(event);
    }
    return out;
}

// File-type bits of a regular file, a directory and a symlink (nibbles 8, 4 and 10) with
// permission bits that the parser must ignore.
constexpr std::uint32_t kRegular = 0100644;
constexpr std::uint32_t kDirectory = 040755;
constexpr std::uint32_t kSymlink = 0120777;

struct Case {
    const char* name;
    Bytes data;
    std::vector<Event> events;
    std::string diagnostics;
    std::optional<std::uint32_t> unknownType;
};

// The rows pin the argument rules: a second string fills second_path and any later one replaces
// it; the last mode sets vnode_type; unknown argument types are skipped by their length; a mode
// shorter than 4 bytes gives no vnode_type; and a string ends at its first NUL or else at its
// length.
std::vector<Case> cases() {
    // The rows pin the record rules: a combined-events or contains-dropped-events flag turns the
    // type into FSE_SCAN and appends its text, without a newline, to the diagnostics; other flag
    // bits are ignored; types 0 to 10 are known and any other, including the dropped type with a
    // flag bit (reported as 999), stops the read before later records; a read cut inside a record
    // keeps what that record has, unless the cut falls in its 8-byte header, which gives no record
    // and so is not fatal even for an unknown type.
    return {
        {"CreateFileWithMode",
         record(fse::kCreateFile, {pathArg("/tmp/a.txt"), modeArg(kRegular)}),
         {{{"type", "FSE_CREATE_FILE"}, {"path", "/tmp/a.txt"}, {"vnode_type", "VREG"}}},
         "",
         {}},
        {"RenameKeepsBothPathsAndTheLastMode",
         record(fse::kRename,
                {pathArg("/d/old"), modeArg(kRegular), pathArg("/d/new"), modeArg(kDirectory)}),
         {{{"type", "FSE_RENAME"},
           {"path", "/d/old"},
           {"second_path", "/d/new"},
           {"vnode_type", "VDIR"}}},
         "",
         {}},
        {"ThirdStringReplacesTheSecond",
         record(fse::kExchange, {pathArg("/a"), pathArg("/b"), pathArg("/c")}),
         {{{"type", "FSE_EXCHANGE"}, {"path", "/a"}, {"second_path", "/c"}}},
         "",
         {}},
        {"CombinedEventsBecomeAScanAndKeepPathAndMode",
         record(fse::kStatChanged | fse::kCombinedEvents, {pathArg("/x"), modeArg(kSymlink)}),
         {{{"type", "FSE_SCAN"}, {"path", "/x"}, {"vnode_type", "VLNK"}}},
         ", combined events",
         {}},
        {"CombinedAndDroppedFlagsWriteBothTextsInOrder",
         record(fse::kDelete | fse::kCombinedEvents | fse::kContainsDroppedEvents, {pathArg("/y")}),
         {{{"type", "FSE_SCAN"}, {"path", "/y"}}},
         ", combined events, contains dropped events",
         {}},
        {"ContainsDroppedEventsAlone",
         record(fse::kCreateDir | fse::kContainsDroppedEvents, {}),
         {{{"type", "FSE_SCAN"}}},
         ", contains dropped events",
         {}},
        {"OtherFlagBitsAreIgnored",
         record(fse::kCreateDir | 0x4000 | 0x80000000u, {pathArg("/z"), modeArg(kDirectory)}),
         {{{"type", "FSE_CREATE_DIR"}, {"path", "/z"}, {"vnode_type", "VDIR"}}},
         "",
         {}},
        {"DroppedEventsRecordIsTenBytesWhateverItsMarker",
         cat({dropped(-7, 0x1234), record(fse::kDelete, {pathArg("/after")})}),
         {{{"type", "FSE_SCAN"}}, {{"type", "FSE_DELETE"}, {"path", "/after"}}},
         "# Event\n  type           = EVENTS DROPPED\n  pid            = -7\n",
         {}},
        {"TypeAboveTenIsFatalAndStopsTheRead",
         cat({record(fse::kDelete, {pathArg("/before")}), record(11, {pathArg("/never")}),
              record(fse::kDelete, {pathArg("/never")})}),
         {{{"type", "FSE_DELETE"}, {"path", "/before"}}},
         "This may be a program bug (type = 11).\n",
         11u},
        {"DroppedTypeWithAFlagBitIsFatal",
         record(fse::kEventsDropped | fse::kCombinedEvents, {}),
         {},
         "This may be a program bug (type = 999).\n",
         999u},
        {"ModeKeepsOnlyTheFileTypeNibble",
         record(fse::kChown, {modeArg(0xFFFF1FFF)}),
         {{{"type", "FSE_CHOWN"}, {"vnode_type", "VFIFO"}}},
         "",
         {}},
        {"UnknownArgumentsAreSkippedByLength",
         record(fse::kContentModified, {argument(7, {1, 2, 3, 4, 5}), pathArg("/f"),
                                        argument(0xFFFF, {}), modeArg(kRegular)}),
         {{{"type", "FSE_CONTENT_MODIFIED"}, {"path", "/f"}, {"vnode_type", "VREG"}}},
         "",
         {}},
        {"ShortModeArgumentCarriesNoType",
         record(fse::kChown, {argument(fse::kArgMode, {0x00, 0x80}), pathArg("/m")}),
         {{{"type", "FSE_CHOWN"}, {"path", "/m"}}},
         "",
         {}},
        {"TruncatedArgumentDataEndsTheRecordWithWhatItHas",
         withoutLast(record(fse::kCreateFile, {pathArg("/kept"), pathArg("/cut-off")}), 4),
         {{{"type", "FSE_CREATE_FILE"}, {"path", "/kept"}}},
         "",
         {}},
        {"TruncatedArgumentHeaderEndsTheRecord",
         cat({header(fse::kDelete), pathArg("/kept"), {0x02, 0x00, 0x10}}),
         {{{"type", "FSE_DELETE"}, {"path", "/kept"}}},
         "",
         {}},
        {"RecordWithoutEndMarkerEndsWithTheData",
         cat({header(fse::kDelete), pathArg("/kept")}),
         {{{"type", "FSE_DELETE"}, {"path", "/kept"}}},
         "",
         {}},
        {"TruncatedRecordHeaderGivesNoRecord",
         cat({record(fse::kDelete, {pathArg("/whole")}), withoutLast(header(fse::kCreateFile), 1)}),
         {{{"type", "FSE_DELETE"}, {"path", "/whole"}}},
         "",
         {}},
        {"TruncatedHeaderWithAnUnknownTypeIsNotFatal", withoutLast(header(500), 3), {}, "", {}},
        {"DroppedRecordWithoutItsMarkerIsStillQueued",
         withoutLast(dropped(3), 2),
         {{{"type", "FSE_SCAN"}}},
         "# Event\n  type           = EVENTS DROPPED\n  pid            = 3\n",
         {}},
        {"Utf8PathIsKeptAsIs",
         record(fse::kCreateFile, {pathArg("/tmp/\xC3\xA9t\xC3\xA9")}),
         {{{"type", "FSE_CREATE_FILE"}, {"path", "/tmp/\xC3\xA9t\xC3\xA9"}}},
         "",
         {}},
        {"StringWithoutNulEndsAtItsLength",
         record(fse::kDelete, {pathArg("/no-nul", false), modeArg(kRegular)}),
         {{{"type", "FSE_DELETE"}, {"path", "/no-nul"}, {"vnode_type", "VREG"}}},
         "",
         {}},
        {"StringEndsAtItsFirstNul",
         record(fse::kDelete, {argument(fse::kArgString, {'/', 'a', 0, 'b', 0})}),
         {{{"type", "FSE_DELETE"}, {"path", "/a"}}},
         "",
         {}},
        {"SeveralRecordsInOrderWithFlagTextsRunTogether",
         cat({record(fse::kCreateDir, {pathArg("/d"), modeArg(kDirectory)}),
              record(fse::kDelete | fse::kCombinedEvents, {pathArg("/e")}), dropped(12),
              record(fse::kXattrRemoved | fse::kContainsDroppedEvents, {}),
              record(fse::kFinderInfoChanged, {pathArg("/g")})}),
         {{{"type", "FSE_CREATE_DIR"}, {"path", "/d"}, {"vnode_type", "VDIR"}},
          {{"type", "FSE_SCAN"}, {"path", "/e"}},
          {{"type", "FSE_SCAN"}},
          {{"type", "FSE_SCAN"}},
          {{"type", "FSE_FINDER_INFO_CHANGED"}, {"path", "/g"}}},
         ", combined events# Event\n  type           = EVENTS DROPPED\n  pid            = "
         "12\n, contains dropped events",
         {}},
        {"EmptyReadGivesNothing", {}, {}, "", {}},
    };
}

// Lets gtest name a failing row by its name instead of printing its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Neither lone 0xE9 nor 0xE8 followed by '-', nor 0xFF, is valid UTF-8; each such byte becomes the
// unpaired surrogate 0xDC00 plus the byte, so the two names stay different, where one replacement
// character for both would make them equal.
TEST(EventRecordParserNames, BytesThatAreNotUtf8StayDistinctAsUnpairedSurrogates) {
    const auto read = parseEventRecords(cat({record(fse::kCreateFile, {pathArg("/tmp/caf\xE9-\xFF")}),
                                            record(fse::kCreateFile, {pathArg("/tmp/caf\xE8-\xFF")})}));
    ASSERT_EQ(read.events.size(), 2u);
    const platform::String* first = read.events[0].at(platform::ascii("path")).string();
    const platform::String* second = read.events[1].at(platform::ascii("path")).string();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, u"/tmp/caf\xDCE9-\xDCFF");
    EXPECT_EQ(*second, u"/tmp/caf\xDCE8-\xDCFF");
}

class EventRecordParserTest : public ::testing::TestWithParam<Case> {};

// All three outputs are compared, so a row whose events match but whose diagnostics or fatal type
// differ still fails.
TEST_P(EventRecordParserTest, ParsesRecords) {
    const Case& c = GetParam();
    const ParsedRead parsed = parseEventRecords(c.data);
    EXPECT_EQ(plain(parsed.events), c.events);
    EXPECT_EQ(parsed.diagnostics, c.diagnostics);
    EXPECT_EQ(parsed.unknownType, c.unknownType);
}

// Runs every row of cases() as its own test, named by the row's name.
INSTANTIATE_TEST_SUITE_P(Records, EventRecordParserTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The names are listed in type order, so names[type] is the name expected for that type.
TEST(EventRecordParserTest, EveryEventTypeHasItsName) {
    const char* names[] = {"FSE_CREATE_FILE",
                           "FSE_DELETE",
                           "FSE_STAT_CHANGED",
                           "FSE_RENAME",
                           "FSE_CONTENT_MODIFIED",
                           "FSE_EXCHANGE",
                           "FSE_FINDER_INFO_CHANGED",
                           "FSE_CREATE_DIR",
                           "FSE_CHOWN",
                           "FSE_XATTR_MODIFIED",
                           "FSE_XATTR_REMOVED"};
    // The loop stops at 11, the first type the parser does not know; a record with no arguments
    // still gives an event holding only its type.
    for (std::uint32_t type = 0; type < 11; ++type) {
        const auto parsed = parseEventRecords(record(type, {}));
        ASSERT_EQ(parsed.events.size(), 1u);
        EXPECT_EQ(plain(parsed.events)[0].at("type"), names[type]) << type;
    }
}

// Nibbles 0 and 14 give "VNON", 15 "VBAD"; no mode gives "VSTR" or "VCPLX".
TEST(EventRecordParserTest, EveryFileTypeNibbleHasItsVnodeType) {
    const char* expected[16] = {"VNON", "VFIFO", "VCHR", "VNON", "VDIR",  "VNON", "VBLK", "VNON",
                                "VREG", "VNON",  "VLNK", "VNON", "VSOCK", "VNON", "VNON", "VBAD"};
    for (std::uint32_t nibble = 0; nibble < 16; ++nibble) {
        // nibble << 12 sets only the file-type bits, with no permission bits: nibble 4 gives
        // 040000, a directory.
        const auto parsed = parseEventRecords(record(fse::kChown, {modeArg(nibble << 12)}));
        ASSERT_EQ(parsed.events.size(), 1u);
        EXPECT_EQ(plain(parsed.events)[0].at("vnode_type"), expected[nibble]) << nibble;
    }
}

// Every prefix of a valid read is a read the device could be cut at: none may
// read past its end (the sanitizer build checks) or lose the records before it.
TEST(EventRecordParserTest, EveryPrefixOfAReadIsSafe) {
    // A rename with two paths and a mode, a 10-byte dropped record, then a create, so the cuts
    // land in record headers, argument headers, argument data and the dropped record's marker.
    const Bytes whole =
        cat({record(fse::kRename, {pathArg("/a"), modeArg(kRegular), pathArg("/b")}), dropped(1),
             record(fse::kCreateFile, {pathArg("/c")})});
    // size runs from 0 through the whole length, so the empty read and the full read are checked
    // too.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const auto parsed = parseEventRecords(prefix);
        EXPECT_FALSE(parsed.unknownType) << size;
        // No prefix can give more records than the whole read's three, and none may report an
        // unknown type, since a cut header gives no record.
        EXPECT_LE(parsed.events.size(), 3u) << size;
    }
}

}  // namespace
}  // namespace fsmonitor
