/*
 * Sets up D-Bus fixtures for tests. PrivateBus starts a dbus-daemon of its own, of the system or
 * session kind, from a generated configuration; it points the matching address variable at that
 * daemon while it lives and opens a GDBus connection to it. BusMock starts python-dbusmock as a
 * child on that bus, waits until it owns its bus name, then drives it through the mock's control
 * interface. Child holds one child process and kills and reaps it when it is stopped, reassigned
 * or destroyed.
 */
#include "private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace testing_bus {
namespace {

// The control interface of python-dbusmock. AddMethod, GetMethodCalls, ClearCalls and EmitSignal
// below are all called on it.
constexpr char kMockInterface[] = "org.freedesktop.DBus.Mock";

const char* addressVariable(Kind kind) {
    return kind == Kind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

// Any user may connect (a test may drop to another user), own any name and
// talk to anyone; nothing is started on demand.
std::string daemonConfiguration(Kind kind, const std::filesystem::path& folder) {
    // The listen address is a unix:dir, so the daemon makes its socket inside the folder and
    // reports the full address through --print-address.
    return std::string("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n<busconfig>\n  <type>") +
           (kind == Kind::system ? "system" : "session") + "</type>\n  <listen>unix:dir=" +
           folder.string() +
           "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n  </policy>\n</busconfig>\n";
}

// Starts the program with the arguments; it is killed when this thread ends.
// `output` becomes its standard output; its standard error goes nowhere.
pid_t start(const std::vector<std::string>& arguments, int output) {
    // Opened before fork so the child only has to dup2 it. O_CLOEXEC drops the original at exec
    // and keeps only the copy on descriptor 2.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(quiet);
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal follows the forking thread. If the parent is already gone before prctl
        // takes effect, the child exits at once instead of living on unwatched.
        if (getppid() != parent) _exit(127);
        dup2(output, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        // argv[0] doubles as the path, so the first argument must be the program's full path. On
        // exec failure the child exits with 127 and runs none of the parent's cleanup.
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(quiet);
    return pid;
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// The caller's reference passes to the shared_ptr, and the last copy releases it with
// g_variant_unref.
std::shared_ptr<GVariant> owned(GVariant* value) {
    return std::shared_ptr<GVariant>(value, g_variant_unref);
}

}  // namespace

// True as soon as the condition holds. False when it still fails after 20 seconds of checks 10 ms
// apart.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Child::~Child() { stop(); }

// The moved-from Child holds -1, so its stop and destructor do nothing.
Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

void Child::stop() {
    // A pid_ of -1 follows a move or a stop. The check also keeps kill away from 0 and negative
    // ids, which address process groups.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Reaping leaves no zombie, and resetting pid_ makes a second stop a no-op.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

PrivateBus::PrivateBus(Kind kind)
    : kind_(kind), folder_(kind == Kind::system ? "system-bus" : "session-bus") {
    // Reachable by a test that drops to another user.
    chmod(folder_.path().c_str(), 0755);
    const auto configuration = folder_ / "bus.conf";
    // The temporary stream flushes and closes at the end of this statement, before the daemon
    // reads the file.
    std::ofstream(configuration) << daemonConfiguration(kind, folder_.path());
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    // --print-address=1 writes the address to descriptor 1, which start has made the write end of
    // the pipe.
    daemon_ = Child(start({"/usr/bin/dbus-daemon", "--nofork", "--nosyslog",
                           "--config-file=" + configuration.string(), "--print-address=1"},
                          ends[1]));
    // The parent's write end must close, or readLine would never see end of file if the daemon
    // died without printing.
    close(ends[1]);
    address_ = readLine(ends[0]);
    close(ends[0]);
    // An empty line means the daemon printed no address. daemon_ is then killed and reaped as the
    // constructor unwinds.
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");

    // Kept so the destructor can restore the old value, or remove the variable if there was none.
    if (const char* previous = getenv(addressVariable(kind))) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    setenv(addressVariable(kind), address_.c_str(), 1);

    GError* error = nullptr;
    // As a message bus connection it registers with the daemon, so it can call the daemon itself,
    // as hasOwner does.
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot reach the private bus: " + message);
    }
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

PrivateBus::~PrivateBus() {
    // The connection closes before the environment is restored. The daemon is killed afterwards,
    // when the daemon_ member is destroyed.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    if (hadPrevious_) {
        setenv(addressVariable(kind_), previous_.c_str(), 1);
    } else {
        unsetenv(addressVariable(kind_));
    }
}

std::string PrivateBus::environmentEntry() const {
    return std::string(addressVariable(kind_)) + "=" + address_;
}

bool PrivateBus::hasOwner(const std::string& name) const {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // A failed or timed-out call counts as no owner, so eventually simply asks again.
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

BusMock::BusMock(const PrivateBus& bus, std::vector<std::string> arguments, std::string busName,
                 std::string objectPath)
    : bus_(bus), busName_(std::move(busName)), objectPath_(std::move(objectPath)) {
    // Before the mock starts: it reads the address from the environment.
    arguments.insert(arguments.begin(),
                     {"/usr/bin/python3", "-m", "dbusmock",
                      bus.kind() == Kind::system ? "--system" : "--session"});
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    process_ = Child(start(arguments, quiet));
    close(quiet);
    // The mock counts as started only once it owns busName. If that takes more than 20 seconds,
    // the constructor throws and process_ kills it.
    if (!eventually([&] { return bus_.hasOwner(busName_); })) {
        throw std::runtime_error("the mock of " + busName_ + " did not start");
    }
}

std::unique_ptr<BusMock> BusMock::fromTemplate(const PrivateBus& bus, const std::string& name,
                                               const std::string& busName,
                                               const std::string& objectPath,
                                               const std::string& parameters) {
    std::vector<std::string> arguments{"--template", name};
    if (!parameters.empty()) arguments.insert(arguments.end(), {"--parameters", parameters});
    return std::unique_ptr<BusMock>(new BusMock(bus, arguments, busName, objectPath));
}

std::unique_ptr<BusMock> BusMock::object(const PrivateBus& bus, const std::string& busName,
                                         const std::string& objectPath,
                                         const std::string& interface) {
    // Without --template, dbusmock takes the bus name, object path and main interface as its
    // positional arguments.
    return std::unique_ptr<BusMock>(
        new BusMock(bus, {busName, objectPath, interface}, busName, objectPath));
}

std::shared_ptr<GVariant> BusMock::call(const std::string& interface, const std::string& method,
                                        GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.connection(), busName_.c_str(), objectPath_.c_str(), interface.c_str(),
        method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    // Any D-Bus error or time-out becomes an exception that names the method.
    if (!reply) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error(method + " failed: " + message);
    }
    return owned(reply);
}

void BusMock::addMethod(const std::string& interface, const std::string& name,
                        const std::string& inSignature, const std::string& outSignature,
                        const std::string& code) {
    call(kMockInterface, "AddMethod",
         g_variant_new("(sssss)", interface.c_str(), name.c_str(), inSignature.c_str(),
                       outSignature.c_str(), code.c_str()));
}

std::vector<MockCall> BusMock::calls(const std::string& method) {
    const auto reply = call(kMockInterface, "GetMethodCalls", g_variant_new("(s)", method.c_str()));
    std::vector<MockCall> calls;
    // The reply holds one array of recorded calls. Child 1 of each entry is kept as that call's
    // arguments.
    GVariant* list = g_variant_get_child_value(reply.get(), 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        GVariant* entry = g_variant_get_child_value(list, i);
        calls.push_back(MockCall{method, owned(g_variant_get_child_value(entry, 1))});
        g_variant_unref(entry);
    }
    g_variant_unref(list);
    return calls;
}

void BusMock::clearCalls() { call(kMockInterface, "ClearCalls", nullptr); }

void BusMock::emitSignal(const std::string& interface, const std::string& name,
                         const std::string& signature, GVariant* values) {
    // EmitSignal takes the values as an array of variants.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("av"));
    // Sinks a floating values, so a g_variant_new result passed straight in is freed by the unref
    // below. A caller holding a normal reference keeps it.
    g_variant_ref_sink(values);
    // values must be a container. Each child becomes one variant of the "av" array, so ("x", 5)
    // gives [<"x">, <5>].
    for (gsize i = 0; i < g_variant_n_children(values); ++i) {
        GVariant* value = g_variant_get_child_value(values, i);
        g_variant_builder_add(&arguments, "v", value);
        g_variant_unref(value);
    }
    g_variant_unref(values);
    call(kMockInterface, "EmitSignal",
         g_variant_new("(sssav)", interface.c_str(), name.c_str(), signature.c_str(), &arguments));
}

}  // namespace testing_bus
