// The exported lookup functions, called through libDeskGlue, against
// processes started under known names.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "GetPID.h"
#include "named_processes.h"

namespace {

// A marker placed in every output before a call, so a test can tell which outputs the call
// actually wrote.
constexpr pid_t kUntouched = 7;

struct Lookup {
    int result;
    std::array<pid_t, 4> pids;
    unsigned int matches;
    int error;
};

Lookup lookUp(const std::string& name, unsigned int capacity) {
    // matches starts as kUntouched, error as -7 and every id slot as kUntouched. A later 0 in any
    // of them therefore shows that the call wrote it.
    Lookup lookup{0, {}, kUntouched, -7};
    lookup.pids.fill(kUntouched);
    lookup.result = GetAllPIDsForProcessName(name.c_str(), lookup.pids.data(), capacity,
                                             &lookup.matches, &lookup.error);
    return lookup;
}

TEST(GetAllPIDsForProcessName, InvalidArgumentsLeaveEveryOutputAsItWas) {
    pid_t pids[2] = {kUntouched, kUntouched};
    unsigned int matches = kUntouched;
    int error = kUntouched;
    struct Case {
        const char* what;
        const char* name;
        pid_t* pids;
        unsigned int capacity;
        unsigned int* matches;
    };
    // Each case breaks exactly one precondition: a null name, a null id array, a null count
    // output, or capacity 0. The error output may be null, as a later test shows, so it is not one
    // of these.
    for (const Case& c : {Case{"no name", nullptr, pids, 2, &matches},
                          Case{"no id array", "init", nullptr, 2, &matches},
                          Case{"no count output", "init", pids, 2, nullptr},
                          Case{"capacity 0", "init", pids, 0, &matches}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kGetPIDInvalidArguments,
                  GetAllPIDsForProcessName(c.name, c.pids, c.capacity, c.matches, &error));
        EXPECT_EQ(kUntouched, pids[0]);
        EXPECT_EQ(kUntouched, pids[1]);
        // matches is unsigned, so it is cast to pid_t to compare with the marker.
        EXPECT_EQ(kUntouched, static_cast<pid_t>(matches));
        EXPECT_EQ(kUntouched, error);
    }
}

TEST(GetAllPIDsForProcessName, NoMatchClearsEveryOutput) {
    // name(15) is never started in this test, so nothing should match it. A miss writes 0 into
    // every id slot, the count and the error.
    const Lookup lookup = lookUp(NamedProcesses::name(15), 4);
    EXPECT_EQ(kGetPIDNoMatch, lookup.result);
    EXPECT_EQ((std::array<pid_t, 4>{0, 0, 0, 0}), lookup.pids);
    EXPECT_EQ(0u, lookup.matches);
    EXPECT_EQ(0, lookup.error);
    // The single-answer lookup reports the same absence as -1.
    EXPECT_EQ(-1, GetPIDForProcessName(NamedProcesses::name(15).c_str()));
}

TEST(GetAllPIDsForProcessName, ErrorOutputIsOptional) {
    NamedProcesses processes;
    // The error pointer is null here, and the id and the count are still filled in.
    const pid_t pid = processes.start(NamedProcesses::name(12));
    pid_t found = 0;
    unsigned int matches = 0;
    EXPECT_EQ(kGetPIDMatched, GetAllPIDsForProcessName(NamedProcesses::name(12).c_str(), &found, 1,
                                                       &matches, nullptr));
    EXPECT_EQ(pid, found);
    EXPECT_EQ(1u, matches);
}

// Linux itself keeps 15 bytes of a name; the lookup compares 16.
TEST(GetPIDForProcessName, NamesUpToSixteenBytesMatchExactly) {
    NamedProcesses processes;
    // Linux's own name of the 16-byte process is the 15-byte one.
    const std::string name16 = NamedProcesses::name(16);
    // name15 is the name Linux keeps for name16, so both processes look alike to the kernel. Yet
    // each lookup returns its own process, which shows the comparison reaches the sixteenth byte.
    const std::string name15 = name16.substr(0, 15);
    const pid_t pid15 = processes.start(name15);
    const pid_t pid16 = processes.start(name16);
    EXPECT_EQ(pid15, GetPIDForProcessName(name15.c_str()));
    EXPECT_EQ(pid16, GetPIDForProcessName(name16.c_str()));
    // A 14-byte prefix matches neither process, and a different name made by name(16, 'y') matches
    // nothing.
    EXPECT_EQ(-1, GetPIDForProcessName(name15.substr(0, 14).c_str()));
    EXPECT_EQ(-1, GetPIDForProcessName(NamedProcesses::name(16, 'y').c_str()));
}

TEST(GetPIDForProcessName, LongerNamesMatchOnTheirFirstSixteenBytes) {
    NamedProcesses processes;
    const std::string name17 = NamedProcesses::name(17, 'a');
    const pid_t pid = processes.start(name17);
    EXPECT_EQ(pid, GetPIDForProcessName(name17.c_str()));
    // The process was started as name(17, 'a') and is still found by name(17, 'b'), so only the
    // first 16 bytes are compared.
    EXPECT_EQ(pid, GetPIDForProcessName(NamedProcesses::name(17, 'b').c_str()));
    EXPECT_EQ(pid, GetPIDForProcessName(name17.substr(0, 16).c_str()));
    // A 15-byte prefix is too short; a longer name needs all of its first 16 bytes to match.
    EXPECT_EQ(-1, GetPIDForProcessName(name17.substr(0, 15).c_str()));
}

TEST(GetPIDForProcessName, TwoProcessesOfOneNameGiveNoAnswer) {
    NamedProcesses processes;
    const std::string name = NamedProcesses::name(13);
    const pid_t first = processes.start(name);
    const pid_t second = processes.start(name);
    // The single-answer lookup needs exactly one match, so two matches give -1. The full lookup
    // below lists both.
    EXPECT_EQ(-1, GetPIDForProcessName(name.c_str()));

    const Lookup both = lookUp(name, 4);
    ASSERT_EQ(kGetPIDMatched, both.result);
    ASSERT_EQ(2u, both.matches);
    EXPECT_TRUE(std::is_permutation(both.pids.begin(), both.pids.begin() + 2,
                                    std::array{first, second}.begin()));
    // Slots past the matches are cleared to 0 rather than left as kUntouched.
    EXPECT_EQ(0, both.pids[2]);

    const Lookup one = lookUp(name, 1);
    // With two matches and capacity 1, the count reports the one id written, not the two that
    // exist.
    EXPECT_EQ(kGetPIDTooManyMatches, one.result);
    EXPECT_EQ(1u, one.matches);
    EXPECT_EQ(both.pids[0], one.pids[0]) << "the first in table order";
    EXPECT_EQ(kUntouched, one.pids[1]) << "only the capacity is written";
    EXPECT_EQ(0, one.error);
}

TEST(GetAllPIDsForProcessName, FindsItsOwnProcessAndNoIdBelowOne) {
    // Other cases of this test program may run beside this one.
    std::vector<pid_t> pids(256);
    unsigned int matches = 0;
    // This test program's own name, cut to the 16 bytes that the lookup compares.
    const std::string own = std::string(program_invocation_short_name).substr(0, 16);
    ASSERT_EQ(kGetPIDMatched,
              GetAllPIDsForProcessName(own.c_str(), pids.data(),
                                       static_cast<unsigned int>(pids.size()), &matches, nullptr));
    // Trimming to the written ids first keeps the unused slots out of both the search and the pid
    // > 0 check.
    pids.resize(matches);
    EXPECT_NE(pids.end(), std::find(pids.begin(), pids.end(), getpid()));
    EXPECT_TRUE(std::all_of(pids.begin(), pids.end(), [](pid_t pid) { return pid > 0; }));
}

}  // namespace
