/*
 * Asks polkit's authority on the system bus about this process. An authorization check sends a
 * "unix-process" subject built from the pid, the start time read from /proc/self/stat and the uid,
 * while the enumeration returns each action's id and annotations. Each call opens its own system
 * bus connection. A process-lifetime MissingService records whether polkit answered the
 * authorization check.
 */
#include "polkit_authority.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dbus/bus.h"

namespace platform::detail {
namespace {

constexpr char kPolkit[] = "org.freedesktop.PolicyKit1";
constexpr char kAuthorityPath[] = "/org/freedesktop/PolicyKit1/Authority";
constexpr char kAuthority[] = "org.freedesktop.PolicyKit1.Authority";
constexpr guint32 kAllowUserInteraction = 1;

// The process's start time in clock ticks since boot, as polkit identifies a
// process by (a pid alone may be reused); 0 when it cannot be read.
guint64 processStartTime() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold spaces and parentheses: count from its end.
    const auto end = line.rfind(')');
    if (end == std::string::npos) return 0;
    // Skipping ")" and the space after it leaves the state first: in "42 (my prog) S 1 ...", the
    // stream starts at "S", which the loop counts as field 3.
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    // Field 22 of the line; the state is field 3.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

// The variant comes back floating, so the "@" in the caller's format takes ownership of it.
GVariant* thisProcess() {
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&details, "{sv}", "pid",
                          g_variant_new_uint32(static_cast<guint32>(getpid())));
    g_variant_builder_add(&details, "{sv}", "start-time", g_variant_new_uint64(processStartTime()));
    g_variant_builder_add(&details, "{sv}", "uid",
                          g_variant_new_int32(static_cast<gint32>(getuid())));
    return g_variant_new("(sa{sv})", "unix-process", &details);
}

dbus::MissingService& missingPolkit() {
    // Allocated once and never freed, so it stays valid for any call made while the process shuts
    // down.
    static auto* missing = new dbus::MissingService;
    return *missing;
}

}  // namespace

bool polkitAuthorizes(const std::string& action) {
    const auto bus = dbus::Connection::to(dbus::BusKind::system);
    if (!bus) return false;
    // The arguments are the subject, the action id, an empty details map (a null builder gives an
    // empty array), the flag allowing interaction and an empty cancellation id; there is no
    // timeout because the person may take any time to answer.
    const dbus::Reply reply =
        bus->call(kPolkit, kAuthorityPath, kAuthority, "CheckAuthorization",
                  g_variant_new("(@(sa{sv})sa{ss}us)", thisProcess(), action.c_str(), nullptr,
                                kAllowUserInteraction, ""),
                  G_VARIANT_TYPE("((bba{ss}))"), dbus::kNoTimeout);
    if (!reply) {
        missingPolkit().missing("No answer from polkit: " + reply.error);
        return false;
    }
    missingPolkit().found();
    gboolean authorized = FALSE;
    gboolean challenge = FALSE;
    // The reply holds "authorized", "challenge" and a details map; the map is skipped by passing
    // null.
    g_variant_get(reply.values.get(), "((bb@a{ss}))", &authorized, &challenge, nullptr);
    return authorized;
}

std::vector<PolkitAction> polkitActions() {
    const auto bus = dbus::Connection::to(dbus::BusKind::system);
    if (!bus) return {};
    // The empty string asks for descriptions in the default locale; only ids and annotations are
    // kept.
    const dbus::Reply reply =
        bus->call(kPolkit, kAuthorityPath, kAuthority, "EnumerateActions", g_variant_new("(s)", ""),
                  G_VARIANT_TYPE("(a(ssssssuuua{ss}))"));
    if (!reply) return {};
    std::vector<PolkitAction> actions;
    GVariantIter* list = nullptr;
    g_variant_get(reply.values.get(), "(a(ssssssuuua{ss}))", &list);
    const gchar* id = nullptr;
    GVariantIter* annotations = nullptr;
    // g_variant_iter_loop frees the previous step's annotations iterator and borrowed strings, so
    // the id is copied into the action before the next step.
    while (g_variant_iter_loop(list, "(&s&s&s&s&s&suuua{ss})", &id, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, &annotations)) {
        PolkitAction action{id, {}};
        const gchar* key = nullptr;
        const gchar* value = nullptr;
        while (g_variant_iter_next(annotations, "{&s&s}", &key, &value)) {
            action.annotations.emplace(key, value);
        }
        actions.push_back(std::move(action));
    }
    g_variant_iter_free(list);
    return actions;
}

}  // namespace platform::detail
