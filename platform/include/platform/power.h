#pragma once
// Power assertions of the process and reports of system activity. An
// assertion keeps the machine from a kind of sleep while it is held; each has
// an id of its own, never 0.
//
// On Linux an assertion that is on holds a logind inhibitor lock of the kind
// that stops idle-triggered sleep (org.freedesktop.login1 on the system bus):
// its file descriptor is kept while the assertion lives and closed when it is
// released. Activity goes to the session's screen saver, which resets the
// idle timer.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::power {

using AssertionId = std::uint32_t;

inline constexpr char kNoIdleSleepAssertion[] = "NoIdleSleepAssertion";
inline constexpr int kAssertionLevelOn = 255;
inline constexpr int kAssertionLevelOff = 0;
inline constexpr int kNetworkActivity = 2;

// 0 with the new assertion's id in `id`, or an error number (`id` untouched):
// no system bus or no logind, or logind refused the lock.
int createAssertion(const std::string& type, int level, AssertionId& id);
// 0, or an error number when no such assertion is held.
int releaseAssertion(AssertionId id);
// Counts as use of the machine when idle sleep is timed: reported to the
// session's screen saver (SimulateUserActivity on the session bus), at most
// once every few seconds; nothing is waited for. 0.
int updateSystemActivity(int kind);

// For inspection: the assertions held, with the inhibitor lock's descriptor
// (-1 for one at the off level), and the activity reports counted.
struct Assertion {
    AssertionId id;
    std::string type;
    int level;
    int lockDescriptor;
};
std::vector<Assertion> heldAssertions();
std::uint64_t activityReports(int kind);

}  // namespace platform::power
