#include "platform/power.h"

#include <cerrno>
#include <map>
#include <mutex>

namespace platform::power {
namespace {

struct Registry {
    std::mutex lock;
    AssertionId lastId = 0;
    std::map<AssertionId, Assertion> assertions;
    std::map<int, std::uint64_t> activity;
};

Registry& registry() {
    // Never destroyed: assertions last until the process ends.
    static auto* instance = new Registry;
    return *instance;
}

}  // namespace

int createAssertion(const std::string& type, int level, AssertionId& id) {
    if (type.empty() || (level != kAssertionLevelOn && level != kAssertionLevelOff)) return EINVAL;
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    // Ids are never 0 (that means "none held") and never reused while held.
    do {
        ++r.lastId;
    } while (r.lastId == 0 || r.assertions.contains(r.lastId));
    r.assertions[r.lastId] = Assertion{r.lastId, type, level};
    id = r.lastId;
    return 0;
}

int releaseAssertion(AssertionId id) {
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    return r.assertions.erase(id) == 1 ? 0 : ENOENT;
}

int updateSystemActivity(int kind) {
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    ++r.activity[kind];
    return 0;
}

std::vector<Assertion> heldAssertions() {
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    std::vector<Assertion> held;
    for (const auto& [id, assertion] : r.assertions) held.push_back(assertion);
    return held;
}

std::uint64_t activityReports(int kind) {
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    const auto found = r.activity.find(kind);
    return found == r.activity.end() ? 0 : found->second;
}

}  // namespace platform::power
