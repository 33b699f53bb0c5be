#include "platform/notifier.h"

#include <map>
#include <mutex>
#include <utility>

#include "click_reporter.h"
#include "dbus/bus.h"
#include "icon_hint.h"

namespace platform::notifier {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The action that a click on the notification itself invokes.
constexpr char kDefaultAction[] = "default";

struct State {
    std::mutex lock;
    std::shared_ptr<Delegate> delegate;
    Snapshot described;
    dbus::Variant iconHint;
    // The connection that the two subscriptions listen on.
    std::shared_ptr<dbus::Connection> connection;
    dbus::Subscription invoked;
    dbus::Subscription closed;
    // The click context of every shown notification with a default action,
    // by the server's id, until the server says it was closed.
    std::map<guint32, MaybeString> open;
    dbus::MissingService missing;
};

State& state() {
    // Never destroyed: the bus thread may deliver a signal at exit.
    static auto* instance = new State;
    return *instance;
}

void actionInvoked(GVariant* values) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(values, "(u&s)", &id, &action);
    if (std::string_view(action) != kDefaultAction) return;
    State& shared = state();
    std::shared_ptr<Delegate> delegate;
    MaybeString context;
    {
        const std::lock_guard guard(shared.lock);
        const auto found = shared.open.find(id);
        if (found == shared.open.end() || !shared.delegate) return;
        delegate = shared.delegate;
        context = found->second;
    }
    detail::reportClick(std::move(delegate), std::move(context));
}

void notificationClosed(GVariant* values) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(values, "(uu)", &id, &reason);
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    shared.open.erase(id);
}

// Listens on the connection that posts, from the first post on it; a new
// connection (the bus came back) starts afresh. Called without the lock: the
// subscriptions are made on the bus thread, which takes the lock.
void listenOn(const std::shared_ptr<dbus::Connection>& connection) {
    State& shared = state();
    {
        const std::lock_guard guard(shared.lock);
        if (shared.connection == connection) return;
    }
    auto invoked =
        connection->subscribe(kService, kInterface, "ActionInvoked", kPath, actionInvoked);
    auto closed =
        connection->subscribe(kService, kInterface, "NotificationClosed", kPath, notificationClosed);
    dbus::Subscription oldInvoked;
    dbus::Subscription oldClosed;
    const std::lock_guard guard(shared.lock);
    if (shared.connection == connection) return;
    shared.connection = connection;
    oldInvoked = std::exchange(shared.invoked, std::move(invoked));
    oldClosed = std::exchange(shared.closed, std::move(closed));
    shared.open.clear();
}

GVariant* hints(GVariant* icon) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (icon) g_variant_builder_add(&builder, "{sv}", "image-data", icon);
    return g_variant_builder_end(&builder);
}

}  // namespace

Delegate::~Delegate() = default;

void setDelegate(std::shared_ptr<Delegate> delegate) {
    // The delegate's answers are taken outside the lock: it may be anyone's code.
    Snapshot described;
    dbus::Variant icon;
    described.hasDelegate = delegate != nullptr;
    if (delegate) {
        described.registration = delegate->registration();
        described.applicationName = delegate->applicationName();
        described.applicationId = delegate->applicationBundleId();
        described.hasIcon = delegate->applicationIcon().has_value();
        if (delegate->applicationIcon()) {
            if (GVariant* hint = detail::iconHint(*delegate->applicationIcon())) {
                icon.reset(g_variant_ref_sink(hint));
            }
        }
    }
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    shared.described = std::move(described);
    shared.iconHint = std::move(icon);
    shared.delegate = std::move(delegate);
}

void notify(Notification notification) {
    const auto connection = dbus::Connection::to(dbus::BusKind::session);
    if (!connection) return;
    listenOn(connection);

    State& shared = state();
    std::string applicationName;
    dbus::Variant icon;
    {
        const std::lock_guard guard(shared.lock);
        applicationName = toUtf8(shared.described.applicationName);
        if (shared.iconHint) icon.reset(g_variant_ref(shared.iconHint.get()));
    }
    const bool clickable = notification.clickContext.has_value();
    const gchar* defaultAction[] = {kDefaultAction, "Open", nullptr};
    const gchar* noActions[] = {nullptr};
    const std::string title = notification.title ? toUtf8(*notification.title) : "";
    const std::string body = notification.description ? toUtf8(*notification.description) : "";
    // Posted under the lock: a signal about the new id, which the bus thread
    // handles under the same lock, waits until the id is known.
    const std::lock_guard posting(shared.lock);
    const dbus::Reply reply = connection->call(
        kService, kPath, kInterface, "Notify",
        g_variant_new("(susss^as@a{sv}i)", applicationName.c_str(), 0u, "", title.c_str(),
                      body.c_str(), clickable ? defaultAction : noActions, hints(icon.get()), -1),
        G_VARIANT_TYPE("(u)"));
    if (!reply) {
        shared.missing.missing("No notification server on the session bus: " + reply.error);
        return;
    }
    shared.missing.found();
    guint32 id = 0;
    g_variant_get(reply.values.get(), "(u)", &id);
    if (clickable && shared.connection == connection) {
        shared.open[id] = std::move(notification.clickContext);
    }
}

Snapshot snapshot() {
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    Snapshot copy = shared.described;
    copy.openNotifications = shared.open.size();
    return copy;
}

}  // namespace platform::notifier
