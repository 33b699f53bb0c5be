/*
 * Runs EventMapping over a table of cases and a few single scenarios, and checks the calls it
 * makes. Each case registers folders in a fresh Fixture, passes each batch through an encoded
 * payload and a PayloadReader as the listener does, and compares the RecordingServer's whole
 * trace, log lines included. Separate tests change the registry during a batch, remove a folder
 * between the folder lookup and the path cut, and check the parent-path rule and getParentFolder
 * on their own. In the expected traces, relay operation 0 is a create or a rename in, 1 a delete
 * or a rename out, 2 a status, content or exchange change, and 3 a rename within.
 */
#include "event_mapping.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "folder_registry.h"
#include "recording_server.h"
#include "platform/string.h"

namespace {

using dirsentry::EventMapping;
using dirsentry::FolderID;
using dirsentry::FolderRegistry;
using dirsentry::RecordingServer;
using platform::Array;
using platform::Dictionary;
using platform::MaybeString;
using platform::String;
using platform::Value;

// The user information as the listener hands it over: read in place.
void receive(EventMapping& mapping, const std::optional<Value>& userInfo) {
    // Absent user information is passed as a null reader; the "absent" batch case expects this to
    // make no calls.
    if (!userInfo) return mapping.receiveEvents(nullptr);
    // The payload is encoded and read back, so the mapping sees the same reader input as the
    // listener gives it, and the encoded text stays alive for the whole call.
    const std::string encoded = platform::encodePayload(*userInfo);
    platform::PayloadReader reader(encoded);
    mapping.receiveEvents(&reader);
}

// Member order matters: registry and server are declared before mapping, so both exist when
// mapping's initializer binds to them.
struct Fixture {
    FolderRegistry registry;
    RecordingServer server;
    // The log call-back writes "log(...)" into the server's own trace, so log lines and server
    // calls land in one ordered list; it captures this, so it always reaches the server of the
    // Fixture that built it.
    EventMapping mapping{registry, server, [this](std::u16string_view line) {
                             server.trace.push_back("log(" + platform::toUtf8(line) + ")");
                         }};
};

using Fields = std::vector<std::pair<String, String>>;

// Every value in the built event is a string; keys left out of fields are simply absent, which the
// missing-path and missing-vnode cases rely on.
Value event(const Fields& fields) {
    Dictionary entries;
    for (const auto& [key, value] : fields) entries[key] = Value(value);
    return Value(std::move(entries));
}

// Wraps the events under "events", the key the batch cases use; user information without that key
// is one of the event-less cases.
Value batch(Array events) { return Value(Dictionary{{u"events", Value(std::move(events))}}); }

// folders are registered in the order listed, batches go in order to one mapping, and nullopt in
// batches stands for absent user information; expected is the entire trace, not a subset.
struct Case {
    const char* name;
    std::vector<std::pair<String, FolderID>> folders;
    std::vector<std::optional<Value>> batches;
    std::vector<std::string> expected;
};

// kW registers /W as id 7; kNested adds /W/sub as id 9, for the deepest-folder, scan and
// rename-between-folders cases.
const std::vector<std::pair<String, FolderID>> kW{{u"/W", 7}};
const std::vector<std::pair<String, FolderID>> kNested{{u"/W", 7}, {u"/W/sub", 9}};

// The default vnode type is VREG, so the lookup for a created file starts at its parent directory.
Value create(const String& path, const String& vnode = u"VREG") {
    return event({{u"type", u"FSE_CREATE_FILE"}, {u"path", path}, {u"vnode_type", vnode}});
}
Value twoPaths(const String& type, const String& from, const String& to,
               const String& vnode = u"VREG") {
    return event({{u"type", type}, {u"path", from}, {u"second_path", to}, {u"vnode_type", vnode}});
}
Value onePath(const String& type, const String& path, const String& vnode) {
    return event({{u"type", type}, {u"path", path}, {u"vnode_type", vnode}});
}

// The relayed path is the event path with the folder's path cut from its front: /W/a/b.txt under
// /W becomes "/a/b.txt", and the folder itself becomes "". With "/" registered the cut leaves no
// leading slash, so /X/y.txt becomes "X/y.txt". Matching is exact text: case, a trailing slash and
// composed versus decomposed accents all count.
std::vector<Case> cases() {
    // The cut uses the path now stored under the id: with /W/long then /W added as 7, /W/long/f
    // matches /W/long but is cut by /W, giving "/long/f"; with /A then /B as 7, /A/f stays whole
    // because /B is no prefix. A non-dictionary element or non-string value ends only its own
    // batch.
    return {
        // Creates, deletes, status and content changes.
        {"file created",
         kW,
         {batch({create(u"/W/a/b.txt")})},
         {R"(relay(0, 7, "/a/b.txt", null))"}},
        {"directory created starts at itself",
         kW,
         {batch({onePath(u"FSE_CREATE_DIR", u"/W/d", u"VDIR")})},
         {R"(relay(0, 7, "/d", null))"}},
        {"deleted",
         kW,
         {batch({onePath(u"FSE_DELETE", u"/W/a", u"VREG")})},
         {R"(relay(1, 7, "/a", null))"}},
        {"status of the folder itself is the empty path",
         kW,
         {batch({onePath(u"FSE_STAT_CHANGED", u"/W", u"VDIR")})},
         {R"(relay(2, 7, "", null))"}},
        {"content modified",
         kW,
         {batch({onePath(u"FSE_CONTENT_MODIFIED", u"/W/f", u"VREG")})},
         {R"(relay(2, 7, "/f", null))"}},
        // Renames.
        {"rename within",
         kW,
         {batch({twoPaths(u"FSE_RENAME", u"/W/a", u"/W/b")})},
         {R"(relay(3, 7, "/a", "/b"))"}},
        {"rename out",
         kW,
         {batch({twoPaths(u"FSE_RENAME", u"/W/a", u"/X/a")})},
         {R"(relay(1, 7, "/a", null))"}},
        {"rename in gives one created call",
         kW,
         {batch({twoPaths(u"FSE_RENAME", u"/X/a", u"/W/a")})},
         {R"(relay(0, 7, "/a", null))"}},
        {"folder itself moved out",
         kW,
         {batch({twoPaths(u"FSE_RENAME", u"/W", u"/X/W", u"VDIR")})},
         {R"(relay(1, 7, "", null))"}},
        {"rename between nested folders keeps the first id",
         kNested,
         {batch({twoPaths(u"FSE_RENAME", u"/W/x", u"/W/sub/x")})},
         {R"(relay(3, 7, "/x", "/x"))"}},
        {"rename with no path is dropped",
         kW,
         {batch({event(
             {{u"type", u"FSE_RENAME"}, {u"second_path", u"/W/b"}, {u"vnode_type", u"VREG"}})})},
         {}},
        // Exchanges, with each side missing.
        {"exchange within",
         kW,
         {batch({twoPaths(u"FSE_EXCHANGE", u"/W/a", u"/W/b")})},
         {R"(relay(2, 7, "/b", null))"}},
        {"exchange with first path outside",
         kW,
         {batch({twoPaths(u"FSE_EXCHANGE", u"/X/a", u"/W/b")})},
         {R"(relay(2, 0, "/b", null))"}},
        {"exchange with second path outside",
         kW,
         {batch({twoPaths(u"FSE_EXCHANGE", u"/W/a", u"/X/b")})},
         {"relay(2, 7, null, null)"}},
        {"exchange wholly outside", kW, {batch({twoPaths(u"FSE_EXCHANGE", u"/X/a", u"/X/b")})}, {}},
        // Lost or combined events.
        {"scan of a path",
         kNested,
         {batch({event({{u"type", u"FSE_SCAN"}, {u"path", u"/W/a/b.txt"}})})},
         {"log(scanning path: /W/a/b.txt)", "scan(7)"}},
        {"scan in a nested folder scans it only",
         kNested,
         {batch({event({{u"type", u"FSE_SCAN"}, {u"path", u"/W/sub/f"}})})},
         {"log(scanning path: /W/sub/f)", "scan(9)"}},
        {"scan starts at the path itself",
         kNested,
         {batch({event({{u"type", u"FSE_SCAN"}, {u"path", u"/W/sub"}})})},
         {"log(scanning path: /W/sub)", "scan(9)"}},
        {"scan ignores the vnode type",
         kW,
         {batch({onePath(u"FSE_SCAN", u"/W/s", u"VSOCK")})},
         {"log(scanning path: /W/s)", "scan(7)"}},
        {"scan above folders scans each of them",
         {{u"/mnt/disk/b", 6}, {u"/mnt/disk/a", 5}, {u"/mnt/diskette", 4}},
         {batch({event({{u"type", u"FSE_SCAN"}, {u"path", u"/mnt/disk"}})})},
         {"log(scanning path: /mnt/disk)", "scan(5)", "scan(6)"}},
        {"scan of a folder scans the folders below it",
         kNested,
         {batch({event({{u"type", u"FSE_SCAN"}, {u"path", u"/W"}})})},
         {"log(scanning path: /W)", "scan(7)", "scan(9)"}},
        {"scan outside every folder",
         kW,
         {batch({event({{u"type", u"FSE_SCAN"}, {u"path", u"/X/y"}})})},
         {}},
        {"scan without a path",
         kW,
         {batch({event({{u"type", u"FSE_SCAN"}})})},
         {"log(Performing full scan.)", "fullScan"}},
        // "/" registered, nested folders.
        {"root catches what no deeper folder does",
         {{u"/", 1}, {u"/W", 7}},
         {batch({create(u"/X/y.txt"), create(u"/W/y.txt"), create(u"/top.txt")})},
         {R"(relay(0, 1, "X/y.txt", null))", R"(relay(0, 7, "/y.txt", null))",
          R"(relay(0, 1, "top.txt", null))"}},
        {"deepest folder wins",
         kNested,
         {batch({create(u"/W/sub/f")})},
         {R"(relay(0, 9, "/f", null))"}},
        // Exact matching.
        {"case counts", kW, {batch({create(u"/w/a.txt")})}, {}},
        {"trailing slash never matches", {{u"/W/", 7}}, {batch({create(u"/W/a.txt")})}, {}},
        {"composed folder, decomposed event",
         {{u"/Caf\u00e9", 7}},
         {batch({create(u"/Cafe\u0301/a.txt")})},
         {}},
        {"decomposed folder, composed event",
         {{u"/Cafe\u0301", 7}},
         {batch({create(u"/Caf\u00e9/a.txt"), create(u"/Cafe\u0301/b.txt")})},
         {R"(relay(0, 7, "/b.txt", null))"}},
        {"relative event path reaches no folder", {{u"/", 1}}, {batch({create(u"W/a.txt")})}, {}},
        // Dropped vnode types and types.
        {"dropped vnode types",
         kW,
         {batch({create(u"/W/s", u"VSOCK"), create(u"/W/p", u"VFIFO"), create(u"/W/c", u"VCHR"),
                 create(u"/W/b", u"VBLK"), create(u"/W/n", u"VNON"), create(u"/W/r", u"vreg"),
                 event({{u"type", u"FSE_CREATE_FILE"}, {u"path", u"/W/none"}})})},
         {}},
        {"dropped types",
         kW,
         {batch({onePath(u"FSE_FINDER_INFO_CHANGED", u"/W/a", u"VREG"),
                 onePath(u"FSE_CHOWN", u"/W/a", u"VREG"),
                 onePath(u"FSE_XATTR_MODIFIED", u"/W/a", u"VREG"),
                 onePath(u"FSE_XATTR_REMOVED", u"/W/a", u"VREG"),
                 onePath(u"FSE_CREATE_FILE ", u"/W/a", u"VREG"),
                 event({{u"path", u"/W/a"}, {u"vnode_type", u"VREG"}})})},
         {}},
        {"symbolic link starts at itself",
         {{u"/W/link", 5}},
         {batch({create(u"/W/link", u"VLNK")})},
         {R"(relay(0, 5, "", null))"}},
        {"folder at a regular file's own path never matches it",
         {{u"/W", 7}, {u"/W/file.txt", 5}},
         {batch({onePath(u"FSE_CONTENT_MODIFIED", u"/W/file.txt", u"VREG")})},
         {R"(relay(2, 7, "/file.txt", null))"}},
        {"folder only at a regular file's own path",
         {{u"/W/file.txt", 5}},
         {batch({onePath(u"FSE_CONTENT_MODIFIED", u"/W/file.txt", u"VREG")})},
         {}},
        // The cut uses the path registered under the id.
        {"cut by the id's newer path, no component boundary",
         {{u"/W/long", 7}, {u"/W", 7}},
         {batch({create(u"/W/long/f")})},
         {R"(relay(0, 7, "/long/f", null))"}},
        {"id's path is no prefix: path unchanged",
         {{u"/A", 7}, {u"/B", 7}},
         {batch({create(u"/A/f")})},
         {R"(relay(0, 7, "/A/f", null))"}},
        // Batches.
        {"calls in batch order",
         kW,
         {batch({create(u"/W/1"), create(u"/X/2"), create(u"/W/3")})},
         {R"(relay(0, 7, "/1", null))", R"(relay(0, 7, "/3", null))"}},
        {"empty, absent and event-less batches",
         kW,
         {batch({}), std::nullopt, Value(Dictionary{{u"other", Value(u"x")}})},
         {}},
        {"element not a dictionary drops the rest of its batch only",
         kW,
         {batch({create(u"/W/1"), Value(u"junk"), create(u"/W/2")}), batch({create(u"/W/3")})},
         {R"(relay(0, 7, "/1", null))", R"(relay(0, 7, "/3", null))"}},
        {"value not a string drops the rest of its batch only",
         kW,
         {batch({create(u"/W/1"), Value(Dictionary{{u"type", Value(Array{})}}), create(u"/W/2")}),
          batch({create(u"/W/3")})},
         {R"(relay(0, 7, "/1", null))", R"(relay(0, 7, "/3", null))"}},
        {"unread keys may hold anything",
         kW,
         {batch({Value(Dictionary{{u"type", Value(u"FSE_CREATE_FILE")},
                                  {u"path", Value(u"/W/1")},
                                  {u"vnode_type", Value(u"VREG")},
                                  {u"inode", Value(Array{Value(u"1")})},
                                  {u"extra", Value(Dictionary{{u"k", Value(u"v")}})}})})},
         {R"(relay(0, 7, "/1", null))"}},
        {"events not an array, user information not a dictionary",
         kW,
         {Value(Dictionary{{u"events", Value(u"x")}}), Value(Array{create(u"/W/1")}),
          batch({create(u"/W/3")})},
         {R"(relay(0, 7, "/3", null))"}},
    };
}

// Each case gets a new Fixture so no registry entry or trace line carries over; SCOPED_TRACE names
// the case in any failure.
TEST(EventMapping, EveryCase) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Order matters for the cases that register one id or one path twice.
        for (const auto& [path, id] : c.folders) f.registry.addFolder(path, id);
        for (const auto& userInfo : c.batches) receive(f.mapping, userInfo);
        EXPECT_EQ(f.server.trace, c.expected);
    }
}

// The first relay removes id 7 from inside relayOp, and the second event then finds no folder,
// which shows each event looks the registry up afresh rather than once per batch.
TEST(EventMapping, EachLookupSeesTheRegistryOfItsMoment) {
    Fixture f;
    f.registry.addFolder(u"/W", 7);
    // The call-back unregisters the folder in the middle of the batch, as a
    // Java call-back may on the listener thread.
    f.server.onRelay = [&] { f.registry.removeFolderByID(7); };
    receive(f.mapping, batch({create(u"/W/1"), create(u"/W/2")}));
    EXPECT_EQ(f.server.trace, std::vector<std::string>{R"(relay(0, 7, "/1", null))"});
}

TEST(EventMapping, FolderRemovedBetweenWalkAndCutLeavesThePathWhole) {
    // An id registered for two paths, then removed: the older path stays
    // watched with no by-id entry, so the cut finds nothing.
    Fixture f;
    // After these three calls the path map still holds /A under 7, but the by-id entry is gone, so
    // /A/f finds id 7 yet has no path to cut by and is relayed whole; /B/f finds no folder.
    f.registry.addFolder(u"/A", 7);
    f.registry.addFolder(u"/B", 7);
    f.registry.removeFolderByID(7);
    receive(f.mapping, batch({create(u"/A/f"), create(u"/B/f")}));
    EXPECT_EQ(f.server.trace, std::vector<std::string>{R"(relay(0, 7, "/A/f", null))"});
}

// Trailing slashes are dropped before the last component ("/W/a//" gives "/W"), the root stays
// "/", a path with no slash gives "", and an inner double slash is kept ("/W//a" gives "/W/").
TEST(EventMapping, ParentRule) {
    const std::vector<std::pair<String, String>> table{
        {u"/W/a/b.txt", u"/W/a"},
        {u"/W/a/", u"/W"},
        {u"/W/a//", u"/W"},
        {u"/W", u"/"},
        {u"/", u"/"},
        {u"//", u"/"},
        {u"a.txt", u""},
        {u"a/b", u"a"},
        {u"a/", u""},
        {u"", u""},
        {u"/W//a", u"/W/"},
    };
    for (const auto& [path, parent] : table) {
        EXPECT_EQ(dirsentry::stringByDeletingLastPathComponent(path), parent)
            << platform::toUtf8(path);
    }
}

// Regular files start the folder search at their parent, directories and links at themselves; any
// other vnode type, a missing vnode type or a missing path gives nullopt, and the event is
// dropped.
TEST(EventMapping, StartingFolder) {
    using dirsentry::getParentFolder;
    EXPECT_EQ(getParentFolder(u"/W/a.txt", u"VREG"), MaybeString(u"/W"));
    EXPECT_EQ(getParentFolder(u"/W/d", u"VDIR"), MaybeString(u"/W/d"));
    EXPECT_EQ(getParentFolder(u"/W/l", u"VLNK"), MaybeString(u"/W/l"));
    EXPECT_EQ(getParentFolder(u"/W/s", u"VSOCK"), std::nullopt);
    EXPECT_EQ(getParentFolder(u"/W/s", std::nullopt), std::nullopt);
    EXPECT_EQ(getParentFolder(std::nullopt, u"VREG"), std::nullopt);
    EXPECT_EQ(getParentFolder(std::nullopt, u"VDIR"), std::nullopt);
}

}  // namespace
