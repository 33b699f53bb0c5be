// The layer's bus connections, on private buses.
#include "dbus/bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "private_bus.h"

namespace {

using platform::dbus::BusKind;
using platform::dbus::Connection;
using testing_bus::BusMock;
using testing_bus::Kind;
using testing_bus::PrivateBus;

// Well-known name, object path and interface of the mock peer; the name and the interface are the
// same string.
constexpr char kName[] = "org.example.Peer";
constexpr char kPath[] = "/org/example/Peer";
constexpr char kInterface[] = "org.example.Peer";

// Two private buses run at once, with the peer only on the system one, so each kind must reach its
// own address. A doubled number comes back over the system connection, and the session connection
// finds no such name.
TEST(Bus, EachBusIsReachedAtTheAddressItsVariableNames) {
    PrivateBus session(Kind::session);
    PrivateBus system(Kind::system);
    auto peer = BusMock::object(system, kName, kPath, kInterface);
    // The method takes and returns one int32 and its body doubles the argument, so 21 comes back
    // as 42.
    peer->addMethod(kInterface, "Twice", "i", "i", "ret = args[0] * 2");

    const auto onSystem = Connection::to(BusKind::system);
    ASSERT_NE(nullptr, onSystem);
    // The arguments go as a tuple variant, and the reply is expected as a tuple of one int32.
    const auto reply = onSystem->call(kName, kPath, kInterface, "Twice", g_variant_new("(i)", 21),
                                      G_VARIANT_TYPE("(i)"));
    // A reply tests false on failure and then carries error text for the message.
    ASSERT_TRUE(reply) << reply.error;
    gint32 twice = 0;
    g_variant_get(reply.values.get(), "(i)", &twice);
    EXPECT_EQ(42, twice);
    // Equal shared pointers: a second request for the same bus returns the connection already
    // made.
    EXPECT_EQ(onSystem, Connection::to(BusKind::system)) << "one connection per bus";

    // The peer is on the system bus only.
    const auto onSession = Connection::to(BusKind::session);
    ASSERT_NE(nullptr, onSession);
    const auto missing = onSession->call(kName, kPath, kInterface, "Twice",
                                         g_variant_new("(i)", 1), G_VARIANT_TYPE("(i)"));
    EXPECT_FALSE(missing);
    // A failed reply also keeps the D-Bus error name, here the bus's answer for a name nobody
    // owns.
    EXPECT_EQ("org.freedesktop.DBus.Error.ServiceUnknown", missing.errorName);
}

// The first bus ends at the closing brace while the first connection is still held. The second bus
// of the same kind must not be served by that old connection.
TEST(Bus, ANewAddressGivesANewConnection) {
    std::shared_ptr<Connection> first;
    {
        PrivateBus session(Kind::session);
        first = Connection::to(BusKind::session);
        ASSERT_NE(nullptr, first);
    }
    PrivateBus session(Kind::session);
    const auto second = Connection::to(BusKind::session);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
}

// The session address names a socket path in an empty folder. With that variable removed, the
// runtime folder is tried instead, and it holds no socket either, so both lookups give no
// connection.
TEST(Bus, NoBusGivesNoConnectionAndNoWait) {
    ScratchFolder folder("no-bus");
    const std::string address = "unix:path=" + (folder / "nobody-listens").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_EQ(nullptr, Connection::to(BusKind::session));
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    EXPECT_EQ(nullptr, Connection::to(BusKind::session)) << "no bus socket there";
}

// The peer's method sleeps 5 s and the call's last argument sets a limit of 200. Returning within
// 3 s shows that the limit ended the call, not the peer, and the reply tests false.
TEST(Bus, ACallThatIsNotAnsweredEndsAtItsTimeLimit) {
    PrivateBus session(Kind::session);
    auto peer = BusMock::object(session, kName, kPath, kInterface);
    peer->addMethod(kInterface, "Stall", "", "", "import time; time.sleep(5)");
    const auto connection = Connection::to(BusKind::session);
    ASSERT_NE(nullptr, connection);
    const auto started = std::chrono::steady_clock::now();
    const auto reply =
        connection->call(kName, kPath, kInterface, "Stall", nullptr, nullptr, 200);
    EXPECT_FALSE(reply);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// The handler must run on a thread other than the test's; it sums the values and counts
// deliveries. Once the subscription is destroyed, no later signal may reach it.
TEST(Bus, SignalsArriveOnTheBusThreadUntilUnsubscribed) {
    PrivateBus session(Kind::session);
    auto peer = BusMock::object(session, kName, kPath, kInterface);
    const auto connection = Connection::to(BusKind::session);
    ASSERT_NE(nullptr, connection);
    std::atomic<int> received{0};
    std::atomic<int> deliveries{0};
    std::atomic<bool> onOtherThread{false};
    const auto caller = std::this_thread::get_id();
    {
        auto subscription = connection->subscribe(
            nullptr, kInterface, "Ping", kPath, G_VARIANT_TYPE("(u)"), [&](GVariant* values) {
                guint32 value = 0;
                g_variant_get(values, "(u)", &value);
                onOtherThread = std::this_thread::get_id() != caller;
                received += static_cast<int>(value);
                ++deliveries;
            });
        ASSERT_TRUE(subscription);
        // Values of another type never reach the handler.
        peer->emitSignal(kInterface, "Ping", "s", g_variant_new("(s)", "seven"));
        peer->emitSignal(kInterface, "Ping", "", g_variant_new("()"));
        peer->emitSignal(kInterface, "Ping", "u", g_variant_new("(u)", 7u));
        ASSERT_TRUE(testing_bus::eventually([&] { return received == 7; }));
        EXPECT_EQ(1, deliveries);
        EXPECT_TRUE(onOtherThread);
    }
    // Emitted after the subscription's scope has ended, so the total must stay 7.
    peer->emitSignal(kInterface, "Ping", "u", g_variant_new("(u)", 1u));
    // A round trip to the peer after the signal: it has been delivered by then.
    peer->addMethod(kInterface, "Nothing", "", "", "");
    connection->call(kName, kPath, kInterface, "Nothing", nullptr, nullptr);
    EXPECT_EQ(7, received);
}

}  // namespace
