/*
 * Opens and caches one connection to the session bus and one to the system bus, turns GDBus
 * results into Reply values, and ties signal handlers and asynchronous replies to the bus thread.
 * Connection::to serialises connect behind one lock, so at most one connection per bus kind is
 * being made at a time. Each asynchronous call or subscription puts its callback in a heap box
 * that GLib hands back: finishCall frees a PendingCall after its one reply, and freeHandler frees
 * a HandlerData when its subscription is removed. Subscription removes its match on the bus
 * thread, and MissingService keeps each failure to one log line until the next success.
 */
#include "dbus/bus.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "bus_thread.h"
#include "platform/log.h"
#include "platform/log_limit.h"

namespace platform::dbus {
namespace {

// The bus's address: the variable that names it, else the well-known place.
// secure_getenv: a set-user-id process must not be pointed at another bus.
std::string busAddress(BusKind kind) {
    // The system bus uses the variable when it is set and non-empty, and the fixed socket path
    // otherwise.
    if (kind == BusKind::system) {
        const char* named = secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
        return named && *named ? named : "unix:path=/run/dbus/system_bus_socket";
    }
    const char* named = secure_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (named && *named) return named;
    // No autolaunch: a bus started for this process would reach no desktop.
    const char* runtime = secure_getenv("XDG_RUNTIME_DIR");
    // The session fallback is the runtime folder's "bus" entry, taken only when it exists and is a
    // socket, so a missing bus yields an empty address rather than one that is bound to fail.
    if (!runtime || !*runtime) return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat status {};
    if (stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
    // The path goes into a D-Bus address, where characters such as ',' ';' and '=' have meaning,
    // so GLib escapes it first.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

const char* busName(BusKind kind) { return kind == BusKind::system ? "system" : "session"; }

// Per-bus state: the address the connection was made for, the connection, and the once-only
// failure reporter.
struct Cached {
    std::string address;
    std::shared_ptr<Connection> connection;
    MissingService missing;
};

// A cached connection is reused only when it was made for the same address and is still open. It
// runs under Connection::to's lock, so the blocking connect below holds that lock.
std::shared_ptr<Connection> connect(BusKind kind, Cached& cached) {
    const std::string address = busAddress(kind);
    if (cached.connection && cached.address == address &&
        !g_dbus_connection_is_closed(cached.connection->raw())) {
        return cached.connection;
    }
    // The old connection is dropped before the new attempt, so a failure leaves nothing cached and
    // the next call tries again. Callers still holding the old shared_ptr keep it alive.
    cached.connection.reset();
    if (address.empty()) {
        cached.missing.missing(std::string("No ") + busName(kind) + " bus: no address is set");
        return nullptr;
    }
    GError* error = nullptr;
    // A connection made from an address must authenticate and register with the bus itself; these
    // flags do both before the call returns.
    GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!raw) {
        cached.missing.missing(std::string("No ") + busName(kind) + " bus at " + address + ": " +
                               error->message);
        g_error_free(error);
        return nullptr;
    }
    // A lost bus ends the services that use it, never the process.
    g_dbus_connection_set_exit_on_close(raw, FALSE);
    // Success re-arms the failure log for this bus kind.
    cached.missing.found();
    cached.address = address;
    cached.connection = std::make_shared<Connection>(Owned<GDBusConnection>(raw));
    return cached.connection;
}

// The subscription owns a copy of the expected type, because the caller's type need not outlive
// the call. GLib passes the box to each delivery and frees it through freeHandler.
struct HandlerData {
    GVariantType* type;
    std::function<void(GVariant*)> handler;
    ~HandlerData() { g_variant_type_free(type); }
};

// Runs on the bus thread and checks the values' type first, so the handler can unpack them without
// checks of its own.
void deliverSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                   const gchar* member, GVariant* values, gpointer data) {
    auto* subscription = static_cast<HandlerData*>(data);
    if (!g_variant_is_of_type(values, subscription->type)) {
        logLimited("dbus-signal-type",
                   std::string("Refused the signal ") + interface + "." + member + ": its values are " +
                       g_variant_get_type_string(values) + ", not " +
                       std::string(g_variant_type_peek_string(subscription->type),
                                   g_variant_type_get_string_length(subscription->type)));
        return;
    }
    subscription->handler(values);
}

// Carries `done` through GLib's untyped user data; finishCall takes ownership of it.
struct PendingCall {
    std::function<void(Reply)> done;
};

// Takes ownership of the values, the descriptors and the error; GDBus sets the error exactly when
// it returns no values. errorName holds the remote D-Bus error name and is empty for local
// failures such as a timeout. Stripping removes that name from the message, so `error` holds only
// the text.
Reply replyOf(GVariant* values, GUnixFDList* fds, GError* error) {
    Reply reply;
    if (!values) {
        gchar* remote = g_dbus_error_get_remote_error(error);
        reply.errorName = remote ? remote : "";
        g_free(remote);
        g_dbus_error_strip_remote_error(error);
        reply.error = error->message;
        g_error_free(error);
        return reply;
    }
    reply.values.reset(values);
    reply.fds.reset(fds);
    return reply;
}

void finishCall(GObject* connection, GAsyncResult* result, gpointer data) {
    // The box is freed once `done` returns, including when it throws.
    const std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* values = g_dbus_connection_call_with_unix_fd_list_finish(
        G_DBUS_CONNECTION(connection), &fds, result, &error);
    pending->done(replyOf(values, fds, error));
}

void freeHandler(gpointer data) { delete static_cast<HandlerData*>(data); }

}  // namespace

// Index 0 is the session bus and 1 the system bus.
std::shared_ptr<Connection> Connection::to(BusKind kind) {
    static std::mutex lock;
    // Never destroyed: threads may still call at exit.
    static auto* cached = new std::array<Cached, 2>;
    const std::lock_guard hold(lock);
    return connect(kind, (*cached)[kind == BusKind::system ? 1 : 0]);
}

Reply Connection::call(const char* destination, const char* path, const char* interface,
                       const char* method, GVariant* parameters, const GVariantType* replyType,
                       int timeoutMs, GUnixFDList* fds) const {
    GError* error = nullptr;
    GUnixFDList* outFds = nullptr;
    // Blocks the calling thread for at most timeoutMs. `fds` go out with the call, and any
    // descriptors in the reply come back in the Reply.
    GVariant* values = g_dbus_connection_call_with_unix_fd_list_sync(
        connection_.get(), destination, path, interface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NONE, timeoutMs, fds, &outFds, nullptr, &error);
    return replyOf(values, outFds, error);
}

void Connection::callAsync(const char* destination, const char* path, const char* interface,
                           const char* method, GVariant* parameters, const GVariantType* replyType,
                           std::function<void(Reply)> done, int timeoutMs) const {
    // Started from the bus thread, so that the outcome is delivered there.
    detail::runOnBusThread([&] {
        // runOnBusThread waits until this lambda has run, so the arguments it captures by
        // reference are still alive. The PendingCall is released in finishCall.
        g_dbus_connection_call_with_unix_fd_list(
            connection_.get(), destination, path, interface, method, parameters, replyType,
            G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr, finishCall,
            new PendingCall{std::move(done)});
    });
}

Subscription Connection::subscribe(const char* sender, const char* interface, const char* member,
                                   const char* path, const GVariantType* type,
                                   std::function<void(GVariant*)> handler) const {
    // Set on the bus thread before runOnBusThread returns.
    guint id = 0;
    // Subscribed on the bus thread, so that the signals are delivered there.
    detail::runOnBusThread([&] {
        id = g_dbus_connection_signal_subscribe(
            connection_.get(), sender, interface, member, path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, deliverSignal,
            new HandlerData{g_variant_type_copy(type), std::move(handler)},
            freeHandler);
    });
    // The subscription keeps its own reference to the GDBus connection, so it can unsubscribe
    // after the Connection object is gone.
    return Subscription(Owned<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(connection_.get()))),
                        id);
}

Subscription::Subscription(Owned<GDBusConnection> connection, guint id)
    : connection_(std::move(connection)), id_(id) {}

Subscription::~Subscription() { reset(); }

// The moved-from object gets id 0, so its destructor unsubscribes nothing.
Subscription::Subscription(Subscription&& other) noexcept
    : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, 0)) {}

// The current subscription is removed before taking the other's. The self-check keeps a self-move
// from unsubscribing the only copy.
Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        connection_ = std::move(other.connection_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

// Id 0 marks an empty or moved-from subscription. Unsubscribing makes GLib free the HandlerData
// through freeHandler.
void Subscription::reset() {
    if (id_ == 0) return;
    // On the bus thread: once this returns, no delivery of it is under way.
    detail::runOnBusThread([&] { g_dbus_connection_signal_unsubscribe(connection_.get(), id_); });
    id_ = 0;
    connection_.reset();
}

void runOnBusThread(const std::function<void()>& work) { detail::runOnBusThread(work); }

void MissingService::missing(const std::string& text) {
    // Of all calls since the last found(), only the first logs; being atomic, this holds for
    // racing threads too.
    if (!reported_.exchange(true)) log(text);
}

void MissingService::found() { reported_ = false; }

}  // namespace platform::dbus
