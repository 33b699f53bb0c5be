#include "proxy_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/proxy_settings.h"

namespace platform {
namespace {

struct VariableCase {
    const char* value;
    ManualProxy expected;
};

ManualProxy on(const char16_t* host, std::optional<int> port) {
    return ManualProxy{
        .enabled = true, .host = host ? MaybeString(host) : std::nullopt, .port = port};
}

TEST(ProxyVariable, ReadsHostAndPortOfEveryForm) {
    const VariableCase cases[] = {
        {nullptr, ManualProxy{}},
        {"", ManualProxy{}},
        {"proxy.example:3128", on(u"proxy.example", 3128)},
        {"http://proxy.example:3128/", on(u"proxy.example", 3128)},
        {"  http://proxy.example:3128  ", on(u"proxy.example", 3128)},
        {"socks5://user:secret@socks.example:1080", on(u"socks.example", 1080)},
        {"http://[2001:db8::1]:8080", on(u"[2001:db8::1]", 8080)},
        // Set but incomplete: on, with what is there.
        {"http://proxy.example", on(u"proxy.example", std::nullopt)},
        {"proxy.example:0", on(u"proxy.example", std::nullopt)},
        {"proxy.example:99999", on(nullptr, std::nullopt)},
        {"proxy.example:port", on(nullptr, std::nullopt)},
        {"http://:3128", on(nullptr, std::nullopt)},
    };
    for (const VariableCase& c : cases) {
        EXPECT_EQ(parseProxyVariable(c.value), c.expected) << (c.value ? c.value : "(null)");
    }
}

ScriptProxy proxy(const char16_t* host, std::optional<int> port) {
    ScriptProxy entry;
    entry.host = host ? MaybeString(host) : std::nullopt;
    entry.port = port;
    return entry;
}

TEST(PacResult, OneEntryPerClauseInOrder) {
    const ScriptProxy direct{};
    const struct {
        const char* result;
        std::vector<ScriptProxy> expected;
    } cases[] = {
        {"PROXY a:1; SOCKS b:2; DIRECT", {proxy(u"a", 1), proxy(u"b", 2), direct}},
        {"DIRECT", {direct}},
        {"", {}},
        {"proxy a:1;socks5   b:2 ;  HTTPS c:3;SOCKS4 d:4;HTTP e:5",
         {proxy(u"a", 1), proxy(u"b", 2), proxy(u"c", 3), proxy(u"d", 4), proxy(u"e", 5)}},
        {"PROXY [::1]:8080", {proxy(u"[::1]", 8080)}},
        // Without a port the entry has none; unknown kinds and bare kinds are left out.
        {"PROXY a; QUIC q:443; PROXY; DIRECT", {proxy(u"a", std::nullopt), direct}},
        {";;PROXY a:1;;", {proxy(u"a", 1)}},
    };
    for (const auto& c : cases) EXPECT_EQ(parsePacResult(c.result), c.expected) << c.result;
}

Url target() { return Url{"http://www.example.com/index.html", "www.example.com"}; }

TEST(PacScript, RunsForTheTargetUrl) {
    const String script = ascii(
        "function FindProxyForURL(url, host) {"
        "  if (host == 'www.example.com' && url.indexOf('/index.html') > 0)"
        "    return 'PROXY a:1; SOCKS b:2; DIRECT';"
        "  return 'DIRECT';"
        "}");
    const auto proxies = proxiesFromAutoConfigurationScript(script, target());
    ASSERT_TRUE(proxies);
    EXPECT_EQ(*proxies, (std::vector<ScriptProxy>{proxy(u"a", 1), proxy(u"b", 2), ScriptProxy{}}));
    const auto other =
        proxiesFromAutoConfigurationScript(script, Url{"http://other.test/", "other.test"});
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, std::vector<ScriptProxy>{ScriptProxy{}});
}

TEST(PacScript, ScriptsThatDoNotRunGiveNothing) {
    const char* broken[] = {
        "function FindProxyForURL(url, host) { return 'PROXY a:1'; ",  // syntax error
        "function FindProxyForURL(url, host) { throw 'no'; }",
        "var notTheFunction = 1;",
        "",
        // Asks for more memory than a script may have.
        "function FindProxyForURL(url, host) {"
        "  var s = 'x'; while (true) s = s + s; }",
    };
    for (const char* script : broken) {
        EXPECT_FALSE(proxiesFromAutoConfigurationScript(ascii(script), target())) << script;
    }
    // A broken script leaves nothing behind for the next one.
    EXPECT_TRUE(proxiesFromAutoConfigurationScript(
        ascii("function FindProxyForURL(u, h) { return 'DIRECT'; }"), target()));
}

const String kProxyA = ascii("function FindProxyForURL(u, h) { return 'PROXY a:1'; }");
const String kLooping = ascii("function FindProxyForURL(u, h) { while (true) {} }");

// Whether a thread of this process has a child process.
bool hasChildProcess() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        if (children >> child) return true;
    }
    return false;
}

// A script that never ends counts as one that does not run, and holds up no
// other lookup, neither one beside it nor one after it.
TEST(PacScript, ALoopingScriptHoldsUpNoOtherLookup) {
    // Stands for what else the process has open while the script loops:
    // another lookup's pipe, whose end must not wait for this script's end.
    int other[2];
    ASSERT_EQ(::pipe2(other, O_CLOEXEC), 0);
    std::atomic<bool> loopingDone = false;
    std::optional<std::vector<ScriptProxy>> looping = std::vector<ScriptProxy>{};
    std::thread beside([&] {
        looping = proxiesFromAutoConfigurationScript(kLooping, target());
        loopingDone = true;
    });
    const auto meanwhile = proxiesFromAutoConfigurationScript(kProxyA, target());
    for (int wait = 0; wait < 200 && !hasChildProcess(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // With its last write end closed, the pipe ends long before the script's
    // time limit: the child, once it runs, keeps no copy of that end.
    ::close(other[1]);
    pollfd ended{other[0], POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 4000), 1);
    EXPECT_TRUE(ended.revents & POLLHUP);
    ::close(other[0]);
    EXPECT_FALSE(loopingDone);
    beside.join();
    EXPECT_FALSE(looping);
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(*meanwhile, std::vector<ScriptProxy>{proxy(u"a", 1)});
    const auto after = proxiesFromAutoConfigurationScript(kProxyA, target());
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, std::vector<ScriptProxy>{proxy(u"a", 1)});
}

// The child process of this process, once one runs; 0 when none came.
pid_t awaitChildProcess() {
    for (int wait = 0; wait < 500; ++wait) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream children(task.path() / "children");
            pid_t child = 0;
            if (children >> child) return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Scripts run in a program of their own, never in a copy of this process
// (whose other threads may hold locks at a fork), and can resolve names.
TEST(PacScript, ScriptsRunInAProgramOfTheirOwnWhileOtherThreadsAllocate) {
    std::atomic<bool> stop = false;
    std::vector<std::thread> allocators;
    for (int i = 0; i < 4; ++i) {
        allocators.emplace_back([&] {
            while (!stop) {
                std::vector<std::unique_ptr<char[]>> blocks;
                for (int block = 0; block < 64; ++block) blocks.emplace_back(new char[4096 + block]);
            }
        });
    }
    std::optional<std::vector<ScriptProxy>> looping = std::vector<ScriptProxy>{};
    std::thread beside([&] { looping = proxiesFromAutoConfigurationScript(kLooping, target()); });
    const pid_t child = awaitChildProcess();
    ASSERT_NE(child, 0);
    const auto exe = [](const std::string& process) {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/" + process + "/exe", error).string();
    };
    // Between its fork and its exec the child is still a copy of this process.
    bool execed = false;
    for (int wait = 0; wait < 300 && !execed; ++wait) {
        execed = exe(std::to_string(child)) != exe("self");
        if (!execed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(execed);

    const String resolving = ascii(
        "function FindProxyForURL(u, h) { return 'PROXY ' + dnsResolve('localhost') + ':3128'; }");
    for (int lookup = 0; lookup < 10; ++lookup) {
        const auto proxies = proxiesFromAutoConfigurationScript(resolving, target());
        ASSERT_TRUE(proxies) << lookup;
        EXPECT_EQ(*proxies, std::vector<ScriptProxy>{proxy(u"127.0.0.1", 3128)});
    }
    beside.join();
    EXPECT_FALSE(looping);
    stop = true;
    for (auto& thread : allocators) thread.join();
}

TEST(PacScript, ScriptsOverTheSizeCapDoNotRun) {
    const String padding = ascii("//" + std::string(1024 * 1024, 'x') + "\n");
    EXPECT_TRUE(proxiesFromAutoConfigurationScript(kProxyA + ascii("\n//short\n"), target()));
    EXPECT_FALSE(proxiesFromAutoConfigurationScript(kProxyA + ascii("\n") + padding, target()));
}

}  // namespace
}  // namespace platform
