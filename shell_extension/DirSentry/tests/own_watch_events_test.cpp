// The bridge's own watches make the calls that the monitor's road makes for
// the same change: each change goes through eventFor and the event mapping.
#include "own_watch_events.h"

#include <gtest/gtest.h>

#include "folder_registry.h"
#include "recording_server.h"

namespace {

using dirsentry::EventMapping;
using dirsentry::eventFor;
using dirsentry::FolderRegistry;
using dirsentry::RecordingServer;
using platform::FolderChange;
using Kind = FolderChange::Kind;
using FileKind = FolderChange::FileKind;

TEST(OwnWatchEvents, EachChangeMakesTheMonitorRoadsCalls) {
    const struct {
        FolderChange change;
        std::vector<std::string> expected;
    } cases[] = {
        {{Kind::Created, FileKind::Regular, "/W/a/b.txt", ""}, {"relay(0, 7, \"/a/b.txt\", null)"}},
        {{Kind::Created, FileKind::Directory, "/W/d", ""}, {"relay(0, 7, \"/d\", null)"}},
        {{Kind::Created, FileKind::SymbolicLink, "/W/l", ""}, {"relay(0, 7, \"/l\", null)"}},
        {{Kind::Deleted, FileKind::Regular, "/W/a", ""}, {"relay(1, 7, \"/a\", null)"}},
        {{Kind::ContentModified, FileKind::Regular, "/W/a", ""}, {"relay(2, 7, \"/a\", null)"}},
        {{Kind::StatChanged, FileKind::Directory, "/W", ""}, {"relay(2, 7, \"\", null)"}},
        {{Kind::Renamed, FileKind::Regular, "/W/a", "/W/b"}, {"relay(3, 7, \"/a\", \"/b\")"}},
        {{Kind::Renamed, FileKind::Directory, "/W/x", "/W/sub/x"}, {"relay(3, 7, \"/x\", \"/x\")"}},
        {{Kind::Created, FileKind::Regular, "/W/sub/f", ""}, {"relay(0, 9, \"/f\", null)"}},
        // The deepest registered folder is rescanned, and those below the
        // path, with the monitor road's log line.
        {{Kind::Rescan, FileKind::Directory, "/W/sub/deep", ""},
         {"log(scanning path: /W/sub/deep)", "scan(9)"}},
        {{Kind::Rescan, FileKind::Directory, "/W", ""},
         {"log(scanning path: /W)", "scan(7)", "scan(9)"}},
        // Sockets, pipes and devices are dropped, as the monitor's are.
        {{Kind::Created, FileKind::Other, "/W/fifo", ""}, {}},
        // A name that is not UTF-8 is read as the monitor's road reads it.
        {{Kind::Created, FileKind::Regular, "/W/\xff", ""}, {"relay(0, 7, \"/\xef\xbf\xbd\", null)"}},
    };
    for (const auto& c : cases) {
        FolderRegistry registry;
        registry.addFolder(u"/W", 7);
        registry.addFolder(u"/W/sub", 9);
        RecordingServer server;
        EventMapping mapping(registry, server, [&](std::u16string_view line) {
            server.trace.push_back("log(" + platform::toUtf8(line) + ")");
        });
        mapping.handleEvent(eventFor(c.change));
        EXPECT_EQ(c.expected, server.trace) << c.change.path << " -> " << c.change.secondPath;
    }
}

}  // namespace
