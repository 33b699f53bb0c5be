#include "platform/notifier.h"

#include <future>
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

// The subscriptions see only values of the signals' types.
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
        // Clicked once: a server that reports the same click again fetches nothing more.
        delegate = shared.delegate;
        context = std::move(found->second);
        shared.open.erase(found);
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
    auto invoked = connection->subscribe(kService, kInterface, "ActionInvoked", kPath,
                                         G_VARIANT_TYPE("(us)"), actionInvoked);
    auto closed = connection->subscribe(kService, kInterface, "NotificationClosed", kPath,
                                        G_VARIANT_TYPE("(uu)"), notificationClosed);
    dbus::Subscription oldInvoked;
    dbus::Subscription oldClosed;
    const std::lock_guard guard(shared.lock);
    if (shared.connection == connection) return;
    shared.connection = connection;
    oldInvoked = std::exchange(shared.invoked, std::move(invoked));
    oldClosed = std::exchange(shared.closed, std::move(closed));
    shared.open.clear();
}

// The server's answer to a Notify, on the bus thread.
void shown(const std::shared_ptr<dbus::Connection>& connection, const dbus::Reply& reply,
           MaybeString clickContext) {
    State& shared = state();
    if (!reply) {
        shared.missing.missing("No notification server on the session bus: " + reply.error);
        return;
    }
    shared.missing.found();
    guint32 id = 0;
    g_variant_get(reply.values.get(), "(u)", &id);
    const std::lock_guard guard(shared.lock);
    if (clickContext && shared.connection == connection) shared.open[id] = std::move(clickContext);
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
    // The reply is taken on the bus thread, in order with the signals that
    // follow it, so a click on the new id finds the id known; no lock is held
    // while the server answers. The caller waits for the answer alone.
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> posted = answered->get_future();
    connection->callAsync(
        kService, kPath, kInterface, "Notify",
        g_variant_new("(susss^as@a{sv}i)", applicationName.c_str(), 0u, "", title.c_str(),
                      body.c_str(), clickable ? defaultAction : noActions, hints(icon.get()), -1),
        G_VARIANT_TYPE("(u)"),
        [connection, answered,
         context = std::move(notification.clickContext)](dbus::Reply reply) mutable {
            shown(connection, reply, std::move(context));
            answered->set_value();
        });
    posted.wait();
}

Snapshot snapshot() {
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    Snapshot copy = shared.described;
    copy.openNotifications = shared.open.size();
    return copy;
}

}  // namespace platform::notifier
