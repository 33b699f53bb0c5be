#pragma once
// A private D-Bus of the test's own: a dbus-daemon started for the test, to
// which this process's bus address variable points while it lives, and the
// services mocked on it with python3-dbusmock. Tests run in parallel and
// never share a bus. Every process it starts dies with the test, also when
// the test crashes.
#include <gio/gio.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace testing_bus {

enum class Kind { session, system };

// A process the fixture started; stopped and reaped when it goes.
class Child {
  public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    pid_t pid() const { return pid_; }

  private:
    void stop();
    pid_t pid_ = -1;
};

class PrivateBus {
  public:
    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS, or
    // DBUS_SYSTEM_BUS_ADDRESS, at it. Throws when it cannot start.
    explicit PrivateBus(Kind kind);
    // Stops the daemon and puts the variable back as it was.
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    Kind kind() const { return kind_; }
    const std::string& address() const { return address_; }
    // "NAME=address", for the environment of a child process (a JVM).
    std::string environmentEntry() const;
    // A connection of the test's own, apart from the one the code under test uses.
    GDBusConnection* connection() const { return connection_; }

    // Whether the name has an owner on this bus.
    bool hasOwner(const std::string& name) const;

  private:
    Kind kind_;
    ScratchFolder folder_;
    Child daemon_;
    std::string address_;
    std::string previous_;
    bool hadPrevious_ = false;
    GDBusConnection* connection_ = nullptr;
};

// One method call as the mock recorded it.
struct MockCall {
    std::string method;
    std::shared_ptr<GVariant> arguments;  // "av": the call's values in order
};

// A service mocked by python3-dbusmock on a private bus, until it goes.
class BusMock {
  public:
    // A template of dbusmock (notification_daemon, logind, polkitd...), which
    // owns `busName`. `parameters` is the template's JSON parameters or "".
    static std::unique_ptr<BusMock> fromTemplate(const PrivateBus& bus, const std::string& name,
                                                 const std::string& busName,
                                                 const std::string& objectPath,
                                                 const std::string& parameters = "");
    // A bare object `objectPath` with interface `interface`, owning `busName`,
    // whose methods the test adds.
    static std::unique_ptr<BusMock> object(const PrivateBus& bus, const std::string& busName,
                                           const std::string& objectPath,
                                           const std::string& interface);

    // org.freedesktop.DBus.Mock on the main object.
    void addMethod(const std::string& interface, const std::string& name,
                   const std::string& inSignature, const std::string& outSignature,
                   const std::string& code);
    std::vector<MockCall> calls(const std::string& method);
    void clearCalls();
    // Emits a signal from the main object; `values` is a tuple of the signature's values.
    void emitSignal(const std::string& interface, const std::string& name,
                    const std::string& signature, GVariant* values);

    // Calls a method of the main object and gives its reply; throws on error.
    std::shared_ptr<GVariant> call(const std::string& interface, const std::string& method,
                                   GVariant* parameters);

    const std::string& busName() const { return busName_; }
    pid_t pid() const { return process_.pid(); }

  private:
    BusMock(const PrivateBus& bus, std::vector<std::string> arguments, std::string busName,
            std::string objectPath);
    const PrivateBus& bus_;
    std::string busName_;
    std::string objectPath_;
    Child process_;
};

// Waits up to 20 s for the condition; whether it came true.
bool eventually(const std::function<bool()>& condition);

}  // namespace testing_bus
