#pragma once
// The process's connections to the session and the system bus (GIO's GDBus),
// for the desktop services that live there. Calls are made on the caller's
// thread with a time limit; signals and exported objects are served on one
// thread of the layer's own that runs a GLib main context, so the callers
// never need a GLib loop of their own.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace platform::dbus {

enum class BusKind { session, system };

// An owned reference to a GLib object or variant.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;
template <typename T>
using Owned = std::unique_ptr<T, GObjectUnref>;

// No time limit: for a call that waits for a person's answer.
inline constexpr int kNoTimeout = G_MAXINT;
// Long enough for a service that the bus starts on demand.
inline constexpr int kDefaultTimeoutMs = 10000;

// A method call's outcome: the reply's values (and file descriptors), or
// the error's name and text.
struct Reply {
    Variant values;
    Owned<GUnixFDList> fds;
    std::string errorName;
    std::string error;
    explicit operator bool() const { return values != nullptr; }
};

// Unsubscribes when it goes; after that the handler is never called again.
class Subscription {
  public:
    Subscription() = default;
    Subscription(Owned<GDBusConnection> connection, guint id);
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    explicit operator bool() const { return id_ != 0; }

  private:
    void reset();
    Owned<GDBusConnection> connection_;
    guint id_ = 0;
};

class Connection {
  public:
    // The process's connection to that bus, made on first use and made again
    // when the bus's address has changed or the connection was lost. Null when
    // the bus cannot be reached; that is logged once, until it can be again.
    static std::shared_ptr<Connection> to(BusKind kind);

    explicit Connection(Owned<GDBusConnection> connection) : connection_(std::move(connection)) {}

    GDBusConnection* raw() const { return connection_.get(); }

    // A method call that waits at most `timeoutMs` for the reply.
    // `parameters` may be a floating reference, which the call takes.
    Reply call(const char* destination, const char* path, const char* interface,
               const char* method, GVariant* parameters, const GVariantType* replyType,
               int timeoutMs = kDefaultTimeoutMs, GUnixFDList* fds = nullptr) const;

    // Starts the call on the bus thread and returns at once; `done` runs
    // there with the outcome, in order with the signals that came after the
    // reply. The bus thread never waits for the peer.
    void callAsync(const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* parameters, const GVariantType* replyType,
                   std::function<void(Reply)> done, int timeoutMs = kDefaultTimeoutMs) const;

    // Calls `handler` on the bus thread with each matching signal's values.
    // A null sender, interface, member or path matches any. A signal whose
    // values are not of `type` is refused with a log line: any process can
    // send one under a name that no service owns.
    Subscription subscribe(const char* sender, const char* interface, const char* member,
                           const char* path, const GVariantType* type,
                           std::function<void(GVariant* values)> handler) const;

  private:
    Owned<GDBusConnection> connection_;
};

// Runs `work` on the bus thread, where signals are delivered and exported
// objects are served, and waits until it has run. Objects registered there
// are served there.
void runOnBusThread(const std::function<void()>& work);

// Logs one line when a service is found missing and stays silent while it
// stays missing; a later success arms it again.
class MissingService {
  public:
    void missing(const std::string& text);
    void found();

  private:
    std::atomic<bool> reported_{false};
};

}  // namespace platform::dbus
