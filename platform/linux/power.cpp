#include "platform/power.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "dbus/bus.h"
#include "platform/log.h"

namespace platform::power {
namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

// The session's screen savers that take a report of activity, in the order
// they are tried: the freedesktop.org one, then GNOME's, where only that answers.
struct ScreenSaver {
    const char* service;
    const char* path;
    const char* interface;
};
constexpr ScreenSaver kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};
// An idle timer counts in minutes; one report in a few seconds keeps it reset
// however often the server reports.
constexpr auto kActivityReportInterval = std::chrono::seconds(5);

struct Registry {
    std::mutex lock;
    AssertionId lastId = 0;
    std::map<AssertionId, Assertion> assertions;
    std::map<int, std::uint64_t> activity;
    std::optional<std::chrono::steady_clock::time_point> lastReported;
    dbus::MissingService missing;
    dbus::MissingService missingScreenSaver;
};

Registry& registry() {
    // Never destroyed: assertions last until the process ends.
    static auto* instance = new Registry;
    return *instance;
}

// An inhibitor lock that stops idle-triggered sleep while its descriptor is
// open; -1 with the error number in `error` when none can be had.
int idleInhibitor(const std::string& why, int& error) {
    const auto bus = dbus::Connection::to(dbus::BusKind::system);
    if (!bus) {
        error = ENOTCONN;
        return -1;
    }
    const dbus::Reply reply = bus->call(
        kLogind, kLogindPath, kLogindManager, "Inhibit",
        g_variant_new("(ssss)", "idle", program_invocation_short_name, why.c_str(), "block"),
        G_VARIANT_TYPE("(h)"));
    if (!reply) {
        registry().missing.missing("No idle inhibitor lock from logind: " + reply.error);
        error = reply.errorName == "org.freedesktop.DBus.Error.AccessDenied" ? EACCES : ENOTCONN;
        return -1;
    }
    registry().missing.found();
    gint32 index = -1;
    g_variant_get(reply.values.get(), "(h)", &index);
    const int descriptor = reply.fds ? g_unix_fd_list_get(reply.fds.get(), index, nullptr) : -1;
    if (descriptor < 0) error = EBADF;
    return descriptor;
}

// Reports to the screen saver at `index`, else to the next one; on the bus
// thread, so the caller never waits for the session.
void simulateUserActivity(const std::shared_ptr<dbus::Connection>& session, size_t index) {
    if (index == std::size(kScreenSavers)) {
        registry().missingScreenSaver.missing("No screen saver on the session bus takes activity");
        return;
    }
    const ScreenSaver& saver = kScreenSavers[index];
    session->callAsync(saver.service, saver.path, saver.interface, "SimulateUserActivity", nullptr,
                       nullptr, [session, index](dbus::Reply reply) {
                           if (reply) {
                               registry().missingScreenSaver.found();
                               return;
                           }
                           simulateUserActivity(session, index + 1);
                       });
}

}  // namespace

int createAssertion(const std::string& type, int level, AssertionId& id) {
    if (type.empty() || (level != kAssertionLevelOn && level != kAssertionLevelOff)) return EINVAL;
    // Asked before the lock is taken: logind may take its time.
    int descriptor = -1;
    if (level == kAssertionLevelOn) {
        int error = 0;
        descriptor = idleInhibitor(type, error);
        if (descriptor < 0) return error;
    }
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    // Ids are never 0 (that means "none held") and never reused while held.
    do {
        ++r.lastId;
    } while (r.lastId == 0 || r.assertions.contains(r.lastId));
    r.assertions[r.lastId] = Assertion{r.lastId, type, level, descriptor};
    id = r.lastId;
    return 0;
}

int releaseAssertion(AssertionId id) {
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    const auto found = r.assertions.find(id);
    if (found == r.assertions.end()) return ENOENT;
    // Closing the descriptor is what ends the inhibitor lock.
    if (found->second.lockDescriptor >= 0) close(found->second.lockDescriptor);
    r.assertions.erase(found);
    return 0;
}

int updateSystemActivity(int kind) {
    Registry& r = registry();
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard hold(r.lock);
        ++r.activity[kind];
        if (r.lastReported && now - *r.lastReported < kActivityReportInterval) return 0;
        r.lastReported = now;
    }
    if (const auto session = dbus::Connection::to(dbus::BusKind::session)) {
        simulateUserActivity(session, 0);
    }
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
