/*
 * Tests FolderRegistry, which keeps a map from path to id and a map from id to path that can
 * disagree after a path or an id is registered twice. Ids arrive from Java as 64-bit values and
 * keep only their low 32 bits, signed, so two Java ids can name one folder. Paths are compared as
 * exact UTF-16 text with no normalization. The last test checks that concurrent adds, lookups and
 * removals leave a count that matches the removals.
 */
#include "folder_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using dirsentry::FolderID;
using dirsentry::folderIDFromJava;
using dirsentry::FolderRegistry;
using platform::MaybeString;

// 4294967301 is 2^32 + 5 and keeps 5; 4294967295 is 2^32 - 1 and keeps all ones, which reads as
// -1; 0x80000000 reads as INT32_MIN.
TEST(FolderRegistry, KeepsTheLow32BitsSigned) {
    EXPECT_EQ(folderIDFromJava(5), 5);
    EXPECT_EQ(folderIDFromJava(4294967301LL), 5);
    EXPECT_EQ(folderIDFromJava(4294967295LL), -1);
    EXPECT_EQ(folderIDFromJava(-1), -1);
    EXPECT_EQ(folderIDFromJava(0x7FFFFFFFLL), 0x7FFFFFFF);
    EXPECT_EQ(folderIDFromJava(0x80000000LL), INT32_MIN);
}

// Keys are signed decimal, so INT32_MIN needs its full eleven characters, minus sign included.
TEST(FolderRegistry, KeysAreSignedDecimalText) {
    EXPECT_EQ(FolderRegistry::keyFor(42), u"42");
    EXPECT_EQ(FolderRegistry::keyFor(-1), u"-1");
    EXPECT_EQ(FolderRegistry::keyFor(0), u"0");
    EXPECT_EQ(FolderRegistry::keyFor(INT32_MIN), u"-2147483648");
}

// 4294967301 truncates to 5, so this id finds and removes the folder added under 5.
TEST(FolderRegistry, TwoServerIdsNameOneFolder) {
    FolderRegistry registry;
    registry.addFolder(u"/W", folderIDFromJava(5));
    EXPECT_EQ(registry.pathForFolderID(folderIDFromJava(4294967301LL)), MaybeString(u"/W"));
    registry.removeFolderByID(folderIDFromJava(4294967301LL));
    EXPECT_EQ(registry.folderIDForPath(u"/W"), std::nullopt);
    EXPECT_EQ(registry.pathForFolderID(5), std::nullopt);
}

// The loop runs once removing by -1 and once by 4294967295; both truncate to -1, so either removes
// the folder.
TEST(FolderRegistry, AllOnesIsMinusOneAndRemovableEitherWay) {
    for (long long removal : {-1LL, 4294967295LL}) {
        FolderRegistry registry;
        registry.addFolder(u"/W", folderIDFromJava(4294967295LL));
        EXPECT_EQ(registry.folderIDForPath(u"/W"), -1);
        EXPECT_EQ(registry.pathForFolderID(-1), MaybeString(u"/W"));
        EXPECT_EQ(registry.allFolderIDs(), std::vector<FolderID>{-1});
        registry.removeFolderByID(folderIDFromJava(removal));
        EXPECT_EQ(registry.folderIDForPath(u"/W"), std::nullopt) << removal;
        EXPECT_TRUE(registry.allFolderIDs().empty());
    }
}

// Re-adding /W under 2 points the path map at 2, while the by-id map keeps both 1 and 2 naming /W;
// allFolderIDs follows the path map only.
TEST(FolderRegistry, PathRegisteredAgainUnderANewId) {
    FolderRegistry registry;
    registry.addFolder(u"/W", 1);
    registry.addFolder(u"/W", 2);
    EXPECT_EQ(registry.folderIDForPath(u"/W"), 2);
    // The old id's by-id entry stays and still names the path.
    EXPECT_EQ(registry.pathForFolderID(1), MaybeString(u"/W"));
    EXPECT_EQ(registry.allFolderIDs(), std::vector<FolderID>{2});

    // Removing the old id stops the path being watched under the new id too,
    // while the new id's by-id entry stays.
    EXPECT_EQ(registry.removeFolderByID(1), MaybeString(u"/W"));
    EXPECT_EQ(registry.folderIDForPath(u"/W"), std::nullopt);
    EXPECT_EQ(registry.pathForFolderID(1), std::nullopt);
    EXPECT_EQ(registry.pathForFolderID(2), MaybeString(u"/W"));
    EXPECT_TRUE(registry.allFolderIDs().empty());
    // The path is no longer registered, so this removal unregisters no path.
    EXPECT_EQ(registry.removeFolderByID(2), std::nullopt);
}

// Re-adding id 7 under /B keeps /A in the path map too, but the by-id entry now names /B, so
// allFolderIDs lists 7 once for each path.
TEST(FolderRegistry, IdRegisteredAgainUnderANewPath) {
    FolderRegistry registry;
    registry.addFolder(u"/A", 7);
    registry.addFolder(u"/B", 7);
    EXPECT_EQ(registry.folderIDForPath(u"/A"), 7);
    EXPECT_EQ(registry.folderIDForPath(u"/B"), 7);
    EXPECT_EQ(registry.pathForFolderID(7), MaybeString(u"/B"));
    EXPECT_EQ(registry.allFolderIDs(), (std::vector<FolderID>{7, 7}));

    // Removal unregisters only the newer path; the older stays watched.
    EXPECT_EQ(registry.removeFolderByID(7), MaybeString(u"/B"));
    // Removal goes through the by-id entry, which names /B, so /A is left watched under 7 with no
    // by-id entry.
    EXPECT_EQ(registry.allFolderPaths(), std::vector<platform::String>{u"/A"});
    EXPECT_EQ(registry.folderIDForPath(u"/A"), 7);
    EXPECT_EQ(registry.folderIDForPath(u"/B"), std::nullopt);
    EXPECT_EQ(registry.pathForFolderID(7), std::nullopt);
    EXPECT_EQ(registry.allFolderIDs(), std::vector<FolderID>{7});
}

// removeFolderByID returns the path it unregistered, or nullopt when there is none; a second
// removal and an unknown id leave /B untouched.
TEST(FolderRegistry, RemovingTwiceOrNeverRegisteredChangesNothing) {
    FolderRegistry registry;
    registry.addFolder(u"/A", 1);
    registry.addFolder(u"/B", 2);
    EXPECT_EQ(registry.removeFolderByID(1), MaybeString(u"/A"));
    EXPECT_EQ(registry.removeFolderByID(1), std::nullopt);
    EXPECT_EQ(registry.removeFolderByID(3), std::nullopt);
    EXPECT_EQ(registry.folderIDForPath(u"/A"), std::nullopt);
    EXPECT_EQ(registry.folderIDForPath(u"/B"), 2);
    EXPECT_EQ(registry.pathForFolderID(2), MaybeString(u"/B"));
    EXPECT_EQ(registry.allFolderIDs(), std::vector<FolderID>{2});
}

// No form of normalization is applied: a trailing slash or a case difference misses, and relative
// and empty paths are valid keys.
TEST(FolderRegistry, PathsAreExactKeys) {
    FolderRegistry registry;
    registry.addFolder(u"/W", 1);
    registry.addFolder(u"relative/x", 2);
    registry.addFolder(u"", 3);
    EXPECT_EQ(registry.folderIDForPath(u"/W/"), std::nullopt);
    EXPECT_EQ(registry.folderIDForPath(u"/w"), std::nullopt);
    EXPECT_EQ(registry.folderIDForPath(u"relative/x"), 2);
    EXPECT_EQ(registry.folderIDForPath(u""), 3);
    // An unpaired surrogate and a NUL code unit are kept as they are.
    const platform::String odd{u'/', char16_t(0xD800), u'\0', u'x'};
    registry.addFolder(odd, 4);
    EXPECT_EQ(registry.pathForFolderID(4), MaybeString(odd));
}

// Four threads each add 2000 ids and remove the odd ones; ids t*10000+i never collide across
// threads because i stays below 10000, so 4 * 1000 even ids remain. Each thread reads back only
// its own keys, which no other thread writes.
TEST(FolderRegistry, ConcurrentChangesAndReadsStayConsistent) {
    FolderRegistry registry;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&registry, t] {
            for (int i = 0; i < 2000; ++i) {
                const FolderID id = t * 10000 + i;
                const auto path =
                    platform::ascii("/t" + std::to_string(t) + "/" + std::to_string(i));
                registry.addFolder(path, id);
                EXPECT_EQ(registry.folderIDForPath(path), id);
                EXPECT_EQ(registry.pathForFolderID(id), MaybeString(path));
                if (i % 2) registry.removeFolderByID(id);
                (void)registry.allFolderIDs();
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(registry.allFolderIDs().size(), 4u * 1000u);
}

}  // namespace
