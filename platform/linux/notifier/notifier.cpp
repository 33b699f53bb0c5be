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
// Every notification is remembered until it is clicked or closed; a server
// that never says so must not make the process hold every one it showed.
constexpr size_t kMaxOpenNotifications = 1000;

struct State {
    std::mutex lock;
    std::shared_ptr<Delegate> delegate;
    Snapshot described;
    dbus::Variant iconHint;
    // The connection that the two subscriptions listen on.
    std::shared_ptr<dbus::Connection> connection;
    dbus::Subscription invoked;
    dbus::Subscription closed;
    // Whether the server on `connection` reads a notification's body as
    // markup; asked once per connection.
    bool bodyMarkup = false;
    // The click context, or none, of every shown notification, by the
    // server's id, until it is clicked or the server says it was closed.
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

// Whether the server lists the "body-markup" capability.
bool serverReadsMarkup(const dbus::Connection& connection) {
    const dbus::Reply reply = connection.call(kService, kPath, kInterface, "GetCapabilities",
                                              nullptr, G_VARIANT_TYPE("(as)"));
    if (!reply) return false;
    const gchar** capabilities = nullptr;
    g_variant_get(reply.values.get(), "(^a&s)", &capabilities);
    bool markup = false;
    for (const gchar** capability = capabilities; capability && *capability; ++capability) {
        markup = markup || std::string_view(*capability) == "body-markup";
    }
    g_free(capabilities);
    return markup;
}

// Listens on the connection that posts, and learns what its server reads,
// from the first post on it; a new connection (the bus came back) starts
// afresh. Called without the lock: the subscriptions are made on the bus
// thread, which takes the lock.
void listenOn(const std::shared_ptr<dbus::Connection>& connection) {
    State& shared = state();
    {
        const std::lock_guard guard(shared.lock);
        if (shared.connection == connection) return;
    }
    const bool bodyMarkup = serverReadsMarkup(*connection);
    auto invoked = connection->subscribe(kService, kInterface, "ActionInvoked", kPath,
                                         G_VARIANT_TYPE("(us)"), actionInvoked);
    auto closed = connection->subscribe(kService, kInterface, "NotificationClosed", kPath,
                                        G_VARIANT_TYPE("(uu)"), notificationClosed);
    dbus::Subscription oldInvoked;
    dbus::Subscription oldClosed;
    const std::lock_guard guard(shared.lock);
    if (shared.connection == connection) return;
    shared.connection = connection;
    shared.bodyMarkup = bodyMarkup;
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
    if (shared.connection != connection) return;
    shared.open[id] = std::move(clickContext);
    // Servers count their ids up: the lowest is the oldest.
    if (shared.open.size() > kMaxOpenNotifications) shared.open.erase(shared.open.begin());
}

// The body as the server reads it: a server that reads markup would take
// "<draft>" for a tag and "&" for the start of an entity.
std::string bodyText(const MaybeString& description, bool markup) {
    const std::string text = description ? toUtf8(*description) : "";
    if (!markup) return text;
    gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string result(escaped);
    g_free(escaped);
    return result;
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
    bool bodyMarkup = false;
    {
        const std::lock_guard guard(shared.lock);
        applicationName = toUtf8(shared.described.applicationName);
        if (shared.iconHint) icon.reset(g_variant_ref(shared.iconHint.get()));
        bodyMarkup = shared.bodyMarkup;
    }
    // Always offered: a click without context reaches the delegate, which decides.
    const gchar* defaultAction[] = {kDefaultAction, "Open", nullptr};
    // The summary is plain text to every server.
    const std::string title = notification.title ? toUtf8(*notification.title) : "";
    const std::string body = bodyText(notification.description, bodyMarkup);
    // The reply is taken on the bus thread, in order with the signals that
    // follow it, so a click on the new id finds the id known; no lock is held
    // while the server answers. The caller waits for the answer alone.
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> posted = answered->get_future();
    connection->callAsync(
        kService, kPath, kInterface, "Notify",
        g_variant_new("(susss^as@a{sv}i)", applicationName.c_str(), 0u, "", title.c_str(),
                      body.c_str(), defaultAction, hints(icon.get()), -1),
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
