/*
 * Tests recordTypes, which splits one merged change bitmask into event types in the order of their
 * causes. It picks the file or the directory type for a creation and leaves out types whose report
 * flag is off.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fsevents/change_split.h"

namespace {

namespace fse = platform::fsevents;
using namespace fse::backend;

std::vector<int> types(unsigned changes, bool isDirectory, const ReportFlags& flags) {
    std::vector<int> result;
    for (const auto type : recordTypes(changes, isDirectory, flags)) result.push_back(type);
    return result;
}

// A report flag for every type, all set to true.
ReportFlags all() {
    ReportFlags flags;
    flags.fill(true);
    return flags;
}

TEST(FsEventsChangeSplit, MergedChangesComeApartInCausalOrder) {
    struct {
        unsigned changes;
        bool isDirectory;
        std::vector<int> expected;
    } const cases[] = {
        {kCreated, false, {fse::kCreateFile}},
        {kCreated, true, {fse::kCreateDir}},
        {kDeleted | kWritten | kCreated,
         false,
         {fse::kCreateFile, fse::kContentModified, fse::kDelete}},
        {kAttributesChanged | kWritten, false, {fse::kContentModified, fse::kStatChanged}},
        {kDeleted | kAttributesChanged | kCreated,
         true,
         {fse::kCreateDir, fse::kStatChanged, fse::kDelete}},
        {kRenamed, false, {fse::kRename}},
        {0, false, {}},
    };
    // Creation comes first, then content, then attributes, and deletion last; a rename stands
    // alone and an empty mask gives no types.
    for (const auto& c : cases) {
        EXPECT_EQ(types(c.changes, c.isDirectory, all()), c.expected) << c.changes;
    }
}

TEST(FsEventsChangeSplit, TypesFlaggedZeroAreLeftOut) {
    ReportFlags flags = all();
    flags[fse::kCreateFile] = false;
    flags[fse::kStatChanged] = false;
    EXPECT_EQ(types(kCreated | kWritten | kAttributesChanged, false, flags),
              std::vector<int>{fse::kContentModified});
    // A directory's creation has its own type, so turning off the file one leaves it in.
    EXPECT_EQ(types(kCreated, true, flags), std::vector<int>{fse::kCreateDir});
}

}  // namespace
