/*
 * These tests drive a Translator with kernel-style Notifications, which name an entry by its
 * directory's handle and a name, and read back the Records it writes into an Outbox. A FakeDisk
 * holds one file system "fs" and answers the translator's questions: directory handle to path,
 * path to mode, path to mount-relative user path, and reach. The fixture builds the translator on
 * first use, so a test can first set up the disk, the flags or extended info. records() drains the
 * outbox as type word, paths and file-type bits, and queueWasEmpty with a time lets parked events
 * settle.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "fsevents/translator.h"
#include "support/fsevents_records.h"

namespace {

namespace fse = platform::fsevents;
using namespace fse::backend;

// Every id lives on file system "fs", the only one userPlace below answers for.
FileId id(const std::string& name) { return makeFileId("fs", 1, name); }

// A disk of one file system mounted at "/": directories by handle and path,
// modes by path. What it does not list is gone.
class FakeDisk : public Disk {
  public:
    // Registering a directory also gives its path a directory mode, so mode lookups of the
    // directory itself succeed.
    void directory(const std::string& handle, const std::string& path) {
        paths_[handle] = path;
        modes_[path] = S_IFDIR | 0755;
    }
    void file(const std::string& path, std::uint32_t mode = S_IFREG | 0644) { modes_[path] = mode; }
    // After this the handle no longer resolves and the old path has no mode, which is how a
    // removed directory looks to the translator.
    void forget(const std::string& handle) {
        modes_.erase(paths_[handle]);
        paths_.erase(handle);
    }

    std::optional<std::string> directoryPath(const FileId& directory) override {
        const auto found = paths_.find(directory.handle);
        // An unknown handle gives no path; the translator must then rely on what it learned itself
        // or park the event.
        if (found == paths_.end()) return std::nullopt;
        return found->second;
    }
    std::optional<UserPlace> userPlace(const std::string& fsid, const std::string& path) override {
        if (fsid != "fs") return std::nullopt;
        // Mapping goes through the backend's own userPlace over mounts_, so tests that change
        // mounts_ exercise the real mount rules.
        return platform::fsevents::backend::userPlace(mounts_, path);
    }
    void release() override {}
    std::optional<FileId> directoryId(const std::string&, const std::string& path) override {
        // A reverse lookup by path, returning the first handle registered at that path.
        for (const auto& [handle, known] : paths_) {
            if (known == path) return id(handle);
        }
        return std::nullopt;
    }
    std::optional<std::uint32_t> mode(const std::string& path) override {
        const auto found = modes_.find(path);
        if (found == modes_.end()) return std::nullopt;
        return found->second;
    }
    // By the handle of the entry's directory, whatever path it has now.
    Reach reach(const Entry& entry) override {
        const auto found = reach_.find(entry.directory.handle);
        // An unlisted handle counts as visible, so only tests that fill reach_ see hidden or
        // unknown directories.
        return found == reach_.end() ? Reach::kVisible : found->second;
    }
    void forgetReach() override {}
    // reach_ and mounts_ are public so a test can change them between notifications.
    std::map<std::string, Reach> reach_;
    // By default the whole file system is mounted at "/" and shown at "/".
    std::vector<UserMount> mounts_ = {{"/", "/"}};

  private:
    std::map<std::string, std::string> paths_;
    std::map<std::string, std::uint32_t> modes_;
};

Notification change(unsigned changes, const std::string& directory, const std::string& name,
                    const std::string& object = "", bool isDirectory = false) {
    Notification notification;
    notification.changes = changes;
    notification.isDirectory = isDirectory;
    notification.entry = Entry{id(directory), name};
    // An empty object name leaves the notification without an object id.
    if (!object.empty()) notification.object = id(object);
    return notification;
}

Notification rename(const std::string& fromDirectory, const std::string& fromName,
                    const std::string& toDirectory, const std::string& toName,
                    const std::string& object, bool isDirectory = false) {
    Notification notification;
    notification.changes = kRenamed;
    notification.isDirectory = isDirectory;
    notification.from = Entry{id(fromDirectory), fromName};
    notification.to = Entry{id(toDirectory), toName};
    notification.object = id(object);
    return notification;
}

class FsEventsTranslator : public ::testing::Test {
  protected:
    FsEventsTranslator() {
        // Every report flag is on, so no test filters out a type through the flags.
        flags_.fill(true);
        disk_.directory("R", "/");
        disk_.directory("W", "/w");
    }

    Translator& translator() {
        // Building on first use lets a test change extendedInfo_ or the disk before the translator
        // exists.
        if (!translator_) translator_.emplace(flags_, disk_, outbox_, extendedInfo_);
        return *translator_;
    }

    // The records so far, as "type path [second path] mode-nibble", or "dropped".
    std::vector<std::string> records() {
        std::vector<std::string> result;
        while (!outbox_.empty()) {
            const Outbox::Packet packet = outbox_.nextPacket(fse::kMaxReadBytes);
            const auto decoded = fse::testing::decodeRecords(packet.bytes);
            EXPECT_TRUE(decoded);
            if (!decoded) break;
            for (const auto& record : *decoded) {
                if (record.dropped()) {
                    result.push_back("dropped");
                    continue;
                }
                std::string text = std::to_string(record.typeWord);
                for (const std::string& path : record.paths) text += " " + path;
                // The last number is the mode's file-type bits shifted down by twelve: 8 for a
                // regular file, 4 for a directory, 10 for a symlink.
                result.push_back(text + " " + std::to_string(record.modeNibble()));
            }
            outbox_.consume(packet);
        }
        return result;
    }

    void settleLater() {
        // A time one second ahead is after every parked event, so all of them settle; a time in
        // the past would keep them.
        translator().queueWasEmpty(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    }

    ReportFlags flags_{};
    FakeDisk disk_;
    // Depth 1000 is far above what any test writes, so no loss here comes from the outbox.
    Outbox outbox_{1000};
    std::atomic<bool> extendedInfo_{true};
    std::optional<Translator> translator_;
};

TEST_F(FsEventsTranslator, ResolvesAnExistingDirectoryAndTakesTheModeFromTheDisk) {
    disk_.file("/w/l", S_IFLNK | 0777);
    // The mode comes from the disk: S_IFLNK gives file-type bits 10.
    translator().handle(change(kCreated, "W", "l", "L"));
    EXPECT_EQ(records(), std::vector<std::string>{"0 /w/l 10"});
}

TEST_F(FsEventsTranslator, MergedChangesBecomeOneRecordEachWithTheModeTheyCanKnow) {
    // The four flags give three records for f: creation, content modified and deletion, with the
    // written flag adding no record of its own.
    translator().handle(change(kCreated | kModified | kWritten | kDeleted, "W", "f", "F"));
    // A directory's creation has its own type word, 7, and mode 4 even though the directory is
    // already gone.
    translator().handle(change(kCreated | kDeleted, "W", "d", "D", true));
    EXPECT_EQ(records(), (std::vector<std::string>{"0 /w/f 8", "4 /w/f 8", "1 /w/f 8", "7 /w/d 4",
                                                   "1 /w/d 4"}));
}

TEST_F(FsEventsTranslator, DirectoriesGoneFromTheDiskResolveUntilTheQueueIsDrained) {
    translator().handle(change(kCreated, "W", "n", "N", true));
    translator().handle(change(kCreated, "N", "m", "M", true));
    translator().handle(change(kCreated | kDeleted, "M", "f", "F"));
    // N and M are never on the disk; they resolve through the creations seen above.
    translator().handle(change(kDeleted, "N", "m", "M", true));
    translator().handle(change(kDeleted, "W", "n", "N", true));
    EXPECT_EQ(records(), (std::vector<std::string>{"7 /w/n 4", "7 /w/n/m 4", "0 /w/n/m/f 8",
                                                   "1 /w/n/m/f 8", "1 /w/n/m 4", "1 /w/n 4"}));
    settleLater();
    // The kernel cannot name the deleted directory any more, and neither can we.
    translator().handle(change(kAttributesChanged, "N", "x", "X"));
    settleLater();
    EXPECT_EQ(records(), std::vector<std::string>{"dropped"});
}

TEST_F(FsEventsTranslator, FollowsARenameOfAnAncestorLookedUpEarlier) {
    disk_.directory("A", "/w/a");
    disk_.directory("B", "/w/a/b");
    translator().handle(change(kCreated, "B", "f", "F"));
    // The rename of A moves B's known path with it, so later events in B are reported under /z.
    translator().handle(rename("W", "a", "R", "z", "A", true));
    translator().handle(change(kCreated, "B", "g", "G"));
    EXPECT_EQ(records(), (std::vector<std::string>{"0 /w/a/b/f 8", "3 /w/a /z 4", "0 /z/b/g 8"}));
}

TEST_F(FsEventsTranslator, ALookUpAfterARenameAsksForARescanOfTheNewPlace) {
    // The directory was renamed from /w/d to /w/e before its events were read.
    disk_.directory("D", "/w/e");
    translator().handle(change(kCreated, "D", "f", "F"));
    translator().handle(rename("W", "d", "W", "e", "D", true));
    settleLater();
    const std::string combined = std::to_string(fse::kStatChanged | fse::kCombinedEvents);
    EXPECT_EQ(records(),
              (std::vector<std::string>{"0 /w/e/f 8", "3 /w/d /w/e 4", combined + " /w/e 4"}));
}

TEST_F(FsEventsTranslator, WithoutExtendedInfoTheRescanIsADroppedRecord) {
    extendedInfo_ = false;
    disk_.directory("D", "/w/e");
    translator().handle(change(kCreated, "D", "f", "F"));
    translator().handle(rename("W", "d", "W", "e", "D", true));
    settleLater();
    // The combined flag cannot be sent without extended info, so the rescan turns into a loss.
    EXPECT_EQ(records(), (std::vector<std::string>{"0 /w/e/f 8", "3 /w/d /w/e 4", "dropped"}));
}

TEST_F(FsEventsTranslator, TwoRenamesThatSwapTwoObjectsAreAnExchange) {
    disk_.file("/w/a");
    disk_.directory("B", "/w/b");
    translator().handle(rename("W", "a", "W", "b", "A"));
    // Swapping A and B merges into one exchange record, type 5, while the unrelated rename and
    // creation after it come out as themselves.
    translator().handle(rename("W", "b", "W", "a", "B", true));
    translator().handle(rename("W", "x", "W", "y", "X"));
    translator().handle(change(kCreated, "W", "z", "Z"));
    EXPECT_EQ(records(), (std::vector<std::string>{"5 /w/a /w/b 4", "3 /w/x /w/y 8", "0 /w/z 8"}))
        << "the exchanged paths carry the modes of what they hold now";
}

TEST_F(FsEventsTranslator, AnUnrelatedNotificationMayComeBetweenTheHalvesOfAnExchange) {
    disk_.directory("O", "/other");
    translator().handle(rename("W", "a", "W", "b", "A"));
    translator().handle(change(kCreated, "O", "f", "F"));
    // The first rename is held while the creation in /other goes out, and is paired into an
    // exchange when the second half arrives.
    translator().handle(rename("W", "b", "W", "a", "B"));
    settleLater();
    EXPECT_EQ(records(), (std::vector<std::string>{"0 /other/f 8", "5 /w/a /w/b 8"}));
}

TEST_F(FsEventsTranslator, ARenameOfAnObjectWhoseDeletionCameMergedAsksForARescan) {
    // create a; rename a b; rename b a; delete a: the deletion merges into the
    // creation, ahead of the renames.
    translator().handle(change(kCreated | kDeleted, "W", "a", "A"));
    translator().handle(rename("W", "a", "W", "b", "A"));
    settleLater();
    const std::string combined = std::to_string(fse::kStatChanged | fse::kCombinedEvents);
    EXPECT_EQ(records(), (std::vector<std::string>{"0 /w/a 8", "1 /w/a 8", "3 /w/a /w/b 8",
                                                   combined + " /w/b 8"}));
}

TEST_F(FsEventsTranslator, ARenameBackIsTwoRenames) {
    translator().handle(rename("W", "a", "W", "b", "A"));
    // Both renames move the same object A, so they are not an exchange.
    translator().handle(rename("W", "b", "W", "a", "A"));
    settleLater();
    EXPECT_EQ(records(), (std::vector<std::string>{"3 /w/a /w/b 8", "3 /w/b /w/a 8"}));
}

TEST_F(FsEventsTranslator, ARenameOutOfAGoneDirectoryIsACreationAndADeletionThere) {
    // Gone is not on the disk: a move out of it is reported as a creation at the target and a move
    // into it as a deletion at the source, and each leaves its other half parked.
    translator().handle(rename("Gone", "f", "W", "f", "F"));
    translator().handle(rename("W", "g", "Gone", "g", "G"));
    EXPECT_EQ(records(), (std::vector<std::string>{"0 /w/f 8", "1 /w/g 8"}));
    // The deletion of Gone gives the parked halves a path: f left, so it is a deletion there, and
    // g arrived, so it is a creation.
    translator().handle(change(kDeleted, "W", "gone", "Gone", true));
    settleLater();
    EXPECT_EQ(records(), (std::vector<std::string>{"1 /w/gone/f 8", "0 /w/gone/g 8", "1 /w/gone 4"}))
        << "the gone directory's deletion names both halves";
}

TEST_F(FsEventsTranslator, RemovingATreeNeverLookedUpReportsEveryDeletion) {
    // rm -rf /w/t, read after the whole tree is gone.
    translator().handle(change(kDeleted, "U", "f", "F"));
    translator().handle(change(kDeleted, "U", "g", "G"));
    translator().handle(change(kDeleted, "T", "u", "U", true));
    // Nothing can be named yet; the events wait, parked under U and T.
    EXPECT_EQ(records(), std::vector<std::string>{});
    // T's deletion in W names the whole chain, deepest first.
    translator().handle(change(kDeleted, "W", "t", "T", true));
    settleLater();
    EXPECT_EQ(records(), (std::vector<std::string>{"1 /w/t/u/f 8", "1 /w/t/u/g 8", "1 /w/t/u 4",
                                                   "1 /w/t 4"}));
}

TEST_F(FsEventsTranslator, ContentModifiedOnlyForAFileWrittenBeforeItsClose) {
    // Opened for writing, closed unwritten: a creation only.
    translator().handle(change(kCreated | kWritten, "W", "a", "A"));
    // Created and written: the kernel merged the write into the notification.
    translator().handle(change(kCreated | kModified | kWritten, "W", "b", "B"));
    // A write read before its close; then a second close without a write.
    translator().handle(change(kModified, "W", "c", "C"));
    // The write was already read before this close, so the close now reports content modified.
    translator().handle(change(kWritten, "W", "c", "C"));
    // A second close with no write in between reports nothing.
    translator().handle(change(kWritten, "W", "c", "C"));
    EXPECT_EQ(records(),
              (std::vector<std::string>{"0 /w/a 8", "0 /w/b 8", "4 /w/b 8", "4 /w/c 8"}));
}

TEST_F(FsEventsTranslator, OnlyWhatTheUserReachesIsReported) {
    disk_.directory("H", "/hidden");
    disk_.directory("G", "/gone");
    disk_.reach_ = {{"H", Reach::kHidden}, {"G", Reach::kUnknown}};
    translator().handle(change(kCreated, "H", "secret", "S"));
    // Moving from hidden H to visible W is reported as a creation at the destination, and the move
    // back out as a deletion at the source.
    translator().handle(rename("H", "a", "W", "a", "A"));
    translator().handle(rename("W", "b", "H", "b", "B"));
    // Reach is unknown for G, so its event is a loss instead of a path.
    translator().handle(change(kDeleted, "G", "f", "F"));
    settleLater();
    EXPECT_EQ(records(), (std::vector<std::string>{"0 /w/a 8", "dropped", "1 /w/b 8"}))
        << "a move across the boundary is the side the user sees; a path in a gone "
           "directory is a loss";
}

TEST_F(FsEventsTranslator, ReachIsDecidedOnTheEventsOwnDirectoryNeverOnItsPath) {
    disk_.directory("T", "/tmp");
    disk_.directory("P", "/tmp/x");
    disk_.reach_ = {{"P", Reach::kHidden}};
    translator().handle(change(kCreated, "P", "first", "F1"));
    // The private folder goes and a searchable one takes its path; events
    // still queued for the private one keep its handle.
    disk_.forget("P");
    disk_.directory("Q", "/tmp/x");
    disk_.reach_ = {{"P", Reach::kUnknown}};
    // P's event is still decided by P's reach, which is now unknown, so it is dropped even though
    // /tmp/x is now visible.
    translator().handle(change(kCreated, "P", "second", "F2"));
    translator().handle(change(kCreated, "Q", "public", "F3"));
    EXPECT_EQ(records(), (std::vector<std::string>{"dropped", "0 /tmp/x/public 8"}));
}

TEST_F(FsEventsTranslator, APathTooLongForARecordIsALossAtItsNearestFolderThatFits) {
    // Levels of 250-byte names below /w: the 16th level's path fits in 4,095
    // bytes, the 17th does not.
    const std::string name(250, 'n');
    std::string parent = "W", path = "/w", lastFitting;
    for (int level = 1; level <= 40; ++level) {
        const std::string key = "L" + std::to_string(level);
        // Each level is a directory created under the one before it, so the path grows by 251
        // bytes per level.
        translator().handle(change(kCreated, parent, name, key, true));
        parent = key;
        path += "/" + name;
        if (level == 16) lastFitting = path;
    }
    translator().handle(change(kCreated, parent, "file", "F"));
    // The file's old path is far too long, so its move to /w/moved is reported as a rescan of
    // /w/moved.
    translator().handle(rename(parent, "file", "W", "moved", "F"));
    settleLater();

    std::vector<std::string> expected;
    std::string made = "/w";
    for (int level = 1; level <= 16; ++level) {
        made += "/" + name;
        expected.push_back("7 " + made + " 4");
    }
    // The first event below level 16 becomes a rescan of level 16 right away.
    expected.push_back("4098 " + lastFitting + " 4");
    expected.push_back("4098 /w/moved 8");
    // Later events below the same folder are merged into one more rescan of it after the burst.
    expected.push_back("4098 " + lastFitting + " 4");
    EXPECT_EQ(records(), expected)
        << "below the folder, the first loss at once and the rest as one after the burst";
}

TEST_F(FsEventsTranslator, PathsFollowTheMountsOfTheirFileSystemAsTheyComeAndGo) {
    disk_.directory("D", "/w/d");
    translator().handle(change(kCreated, "D", "f", "F"));
    // Bind-mounted below: the mount whose root holds the path most closely.
    disk_.mounts_ = {{"/", "/"}, {"/w", "/media/w"}};
    translator().handle(change(kCreated, "D", "g", "G"));
    // Its only mount now: the root folder is out of sight, and changes there
    // are a rescan of the nearest mount point.
    disk_.mounts_ = {{"/w", "/media/w"}};
    // Both changes at the hidden root merge into one rescan of /media/w, the nearest mount point.
    translator().handle(change(kCreated, "R", "outside", "O1"));
    translator().handle(change(kCreated, "R", "again", "O2"));
    translator().handle(change(kCreated, "W", "inside", "I"));
    // Unmounting forgets what was learned for "fs", and D is then also gone from the disk, so h
    // can only be reported as a loss.
    translator().unmounted("fs");
    disk_.forget("D");
    translator().handle(change(kCreated, "D", "h", "H"));
    settleLater();
    EXPECT_EQ(records(), (std::vector<std::string>{"0 /w/d/f 8", "0 /media/w/d/g 8",
                                                   "4098 /media/w 4", "0 /media/w/inside 8",
                                                   "dropped"}))
        << "never a path on / that does not exist; an unmounted file system is forgotten";
}

TEST_F(FsEventsTranslator, APathTooLongWithinItsFileSystemStaysALossUnderAShorterMountPoint) {
    disk_.directory("V", "/ww");
    disk_.mounts_ = {{"/ww", "/x"}};
    // 4,096 bytes within the file system, one less under the mount point.
    translator().handle(change(kCreated, "V", std::string(4092, 'n'), "F"));
    EXPECT_EQ(records(), std::vector<std::string>{"4098 /x 4"});
}

TEST_F(FsEventsTranslator, AMoveAcrossTheEdgeOfWhatMountsShowIsTheSideTheUserSees) {
    disk_.mounts_ = {{"/w", "/home"}};
    disk_.directory("X", "/x");
    translator().handle(rename("X", "a", "W", "a", "A"));
    translator().handle(rename("W", "b", "X", "b", "B"));
    translator().handle(rename("W", "c", "W", "d", "C"));
    // The queue is reported empty as of now rather than a second later.
    translator().queueWasEmpty(std::chrono::steady_clock::now());
    EXPECT_EQ(records(), (std::vector<std::string>{"4098 /home 4", "0 /home/a 8", "1 /home/b 8",
                                                   "3 /home/c /home/d 8"}));
}

TEST_F(FsEventsTranslator, EventsInAGoneDirectoryThatIsNeverDeletedAreALoss) {
    translator().handle(change(kDeleted, "Gone", "f", "F"));
    EXPECT_EQ(records(), std::vector<std::string>{});
    // A time before the event was parked keeps it parked.
    translator().queueWasEmpty(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(records(), std::vector<std::string>{}) << "its deletion may still be queued";
    settleLater();
    EXPECT_EQ(records(), std::vector<std::string>{"dropped"});
}

TEST_F(FsEventsTranslator, NotificationsWithoutANameAreLinkCountChangesOrALoss) {
    Notification linkCount;
    linkCount.changes = kAttributesChanged;
    linkCount.object = id("F");
    // An attributes change with only an object and no entry is read as a link-count change and
    // gives no record.
    translator().handle(linkCount);
    EXPECT_EQ(records(), std::vector<std::string>{});
    Notification nameless = linkCount;
    nameless.changes = kModified | kWritten;
    // A write to an object with no name left gives no record either.
    translator().handle(nameless);
    EXPECT_EQ(records(), std::vector<std::string>{}) << "a file with no name left to report";
    Notification other = linkCount;
    other.changes = kCreated;
    // Any other change with no name is a loss.
    translator().handle(other);
    EXPECT_EQ(records(), std::vector<std::string>{"dropped"});
}

TEST_F(FsEventsTranslator, ALossForgetsTheTree) {
    translator().handle(change(kCreated, "W", "n", "N", true));
    // lost() throws away the directories learned from creations, so N no longer resolves.
    translator().lost();
    translator().handle(change(kCreated, "N", "f", "F"));
    settleLater();
    EXPECT_EQ(records(), (std::vector<std::string>{"7 /w/n 4", "dropped"}))
        << "a directory known only from the tree is unknown after a loss";
}

TEST_F(FsEventsTranslator, TheDirectoryItselfIsNamedByADot) {
    // An entry named "." stands for the directory W itself, reported as a stat change of /w.
    translator().handle(change(kAttributesChanged, "W", ".", "", true));
    EXPECT_EQ(records(), std::vector<std::string>{"2 /w 4"});
}

}  // namespace
