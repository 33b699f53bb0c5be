/*
 * Tests loadUrl against LocalHttpServer instances on loopback. The cases cover status and body
 * passed through, POST bodies, TLS trust through the test authority, proxy variables, reply-size
 * caps, time limits, failure kinds and redirects. base, plain and trusting build the requests:
 * trusting adds the test authority file, so that servers given trustedIdentity verify. Tests that
 * set proxy or certificate variables unset them again before they end.
 */
#include "platform/url_loading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "local_http_server.h"

namespace {

using platform::loadUrl;
using platform::UrlRequest;
using test_support::LocalHttpServer;
using test_support::testAuthorityFile;
using test_support::trustedIdentity;
using test_support::untrustedIdentity;

// An https origin, used only with servers that were given an identity; servers made without one
// are reached over plain http.
std::string base(const LocalHttpServer& server) {
    return "https://127.0.0.1:" + std::to_string(server.port());
}

UrlRequest plain(std::string url) {
    UrlRequest request;
    request.url = std::move(url);
    return request;
}

UrlRequest trusting(std::string url) {
    UrlRequest request = plain(std::move(url));
    request.certificateAuthorityFile = testAuthorityFile();
    return request;
}

TEST(PlatformUrlLoading, GetReturnsStatusAndBodyWhateverTheStatus) {
    for (const int status : {200, 404, 500}) {
        // The body holds the byte 0xff, which is not valid UTF-8, and must come back byte for
        // byte, just as 404 and 500 still give a reply.
        LocalHttpServer server({status, "{\"a\":\"\xff\"}"}, trustedIdentity());
        const auto reply = loadUrl(trusting(base(server) + "/api/x?k=v&w=1"));
        ASSERT_TRUE(reply.has_value()) << status;
        EXPECT_EQ(reply->status, status);
        EXPECT_EQ(reply->body, "{\"a\":\"\xff\"}");
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
        EXPECT_EQ(server.requests()[0].target, "/api/x?k=v&w=1");
        EXPECT_EQ(server.requests()[0].httpVersion, "HTTP/1.1");
    }
}

TEST(PlatformUrlLoading, PostSendsTheBody) {
    // A large selection makes a body of many reads.
    for (const std::string& body :
         {std::string("action=menuItems&path=%2Ftmp%2Fa"), std::string(500'000, 'p')}) {
        LocalHttpServer server({200, "ok"}, trustedIdentity());
        UrlRequest request = trusting(base(server) + "/actions");
        request.body = body;
        const auto reply = loadUrl(request);
        ASSERT_TRUE(reply.has_value()) << body.size();
        EXPECT_EQ(reply->body, "ok");
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "POST");
        EXPECT_EQ(server.requests()[0].target, "/actions");
        EXPECT_EQ(server.requests()[0].httpVersion, "HTTP/1.1");
        EXPECT_EQ(server.requests()[0].body, body);
    }
}

TEST(PlatformUrlLoading, UntrustedServersAreRefused) {
    // The rogue identity does not verify against the test authority, so the load fails before any
    // request is sent.
    LocalHttpServer rogue({200, "{}"}, untrustedIdentity());
    EXPECT_FALSE(loadUrl(trusting(base(rogue) + "/")).has_value());
    EXPECT_TRUE(rogue.requests().empty());

    // The test authority is not among the system's, and the environment cannot
    // make it one: root-run tools load URLs with their callers' environment.
    setenv("SSL_CERT_FILE", testAuthorityFile().c_str(), 1);
    setenv("SSL_CERT_DIR", std::filesystem::path(testAuthorityFile()).parent_path().c_str(), 1);
    LocalHttpServer server({200, "{}"}, trustedIdentity());
    // This request is built without the test authority, so only the system's authorities count,
    // and the variables set just above must not change that.
    EXPECT_FALSE(loadUrl({base(server) + "/", {}, std::chrono::seconds(60), {}}).has_value());
    EXPECT_TRUE(server.requests().empty());
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
}

TEST(PlatformUrlLoading, UnreachableOrInvalidAddressesGiveNoReply) {
    std::uint16_t closedPort = 0;
    {
        // The server is destroyed at once, leaving a port on which nothing listens any more.
        LocalHttpServer gone({}, trustedIdentity());
        closedPort = gone.port();
    }
    EXPECT_FALSE(loadUrl(trusting("https://127.0.0.1:" + std::to_string(closedPort) + "/")));
    EXPECT_FALSE(loadUrl(trusting("not a url")));
    // A file URL gives no reply, even for a readable file.
    EXPECT_FALSE(loadUrl(trusting("file:///etc/hostname")));

    LocalHttpServer server({200, "{}"}, trustedIdentity());
    // A space in the path is refused before anything is sent.
    EXPECT_FALSE(loadUrl(trusting(base(server) + "/a b")));
    EXPECT_TRUE(server.requests().empty());
}

// The proxy variables as a user may have them set: requests to this machine
// still go straight to it, other hosts through the proxy unless no_proxy
// names them.
TEST(PlatformUrlLoading, ThisMachineIsNeverReachedThroughAProxy) {
    LocalHttpServer proxy({200, "from the proxy"});
    LocalHttpServer server({200, "direct"});
    const std::string port = std::to_string(server.port());
    const std::string proxyAddress = "http://127.0.0.1:" + std::to_string(proxy.port());
    setenv("http_proxy", proxyAddress.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");

    // Both names of this machine skip http_proxy and reach the server directly.
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        const auto reply = loadUrl(plain("http://" + host + ":" + port + "/actions"));
        ASSERT_TRUE(reply.has_value()) << host;
        EXPECT_EQ(reply->body, "direct") << host;
    }
    // Nothing listens there, and the proxy is not asked instead.
    EXPECT_FALSE(loadUrl(plain("http://127.0.0.2:" + port + "/actions")).has_value());
    EXPECT_TRUE(proxy.requests().empty());

    UrlRequest elsewhere = plain("http://192.0.2.1/x");
    elsewhere.timeout = std::chrono::seconds(1);
    const auto proxied = loadUrl(elsewhere);
    ASSERT_TRUE(proxied.has_value());
    EXPECT_EQ(proxied->body, "from the proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://192.0.2.1/x");

    for (const char* listed : {"192.0.2.1", "example.org,192.0.2.1", "*"}) {
        setenv("no_proxy", listed, 1);
        EXPECT_FALSE(loadUrl(elsewhere).has_value()) << listed;
        const auto reply = loadUrl(plain("http://127.0.0.1:" + port + "/actions"));
        EXPECT_EQ(reply.value_or(platform::UrlReply{}).body, "direct") << listed;
    }
    EXPECT_EQ(proxy.requests().size(), 1u);
    unsetenv("no_proxy");
    unsetenv("http_proxy");
}

}  // namespace

namespace {

using test_support::Reply;

TEST(PlatformUrlLoading, RepliesLargerThanTheCapGiveNoReply) {
    // 1 << 20 is 1,048,576 bytes; repeated 3072 times, that makes 3 GiB.
    const std::string megabyte(1 << 20, 'x');
    // Three gigabytes, announced or not: the load stops at the cap.
    for (const bool announced : {true, false}) {
        // lengthAnnounced decides whether the size is declared before the body; the cap must stop
        // the load in both cases.
        LocalHttpServer server(Reply{.body = megabyte, .repeat = 3072, .lengthAnnounced = announced});
        EXPECT_FALSE(loadUrl(plain("http://127.0.0.1:" + std::to_string(server.port()) + "/")))
            << announced;
    }
    // A request may set a cap of its own; a body of exactly that size passes.
    for (const bool announced : {true, false}) {
        LocalHttpServer server(Reply{.body = std::string(1000, 'y'), .lengthAnnounced = announced});
        UrlRequest request = plain("http://127.0.0.1:" + std::to_string(server.port()) + "/");
        // A body of exactly 1000 bytes passes a cap of 1000, while a cap of 999 falls one byte
        // short and gives no reply.
        request.maxReplyBytes = 1000;
        EXPECT_EQ(loadUrl(request).value_or(platform::UrlReply{}).body, std::string(1000, 'y'))
            << announced;
        request.maxReplyBytes = 999;
        EXPECT_FALSE(loadUrl(request)) << announced;
    }
    EXPECT_GE(platform::kDefaultMaxReplyBytes, std::size_t{1} << 20);
}

TEST(PlatformUrlLoading, AServerThatTricklesIsLeftAtTheTimeLimit) {
    // A byte every half second is never idle for long, and would take ten seconds.
    LocalHttpServer server(
        Reply{.body = std::string(20, 'z'), .pausePerByte = std::chrono::milliseconds(500)});
    UrlRequest request = plain("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    request.timeout = std::chrono::seconds(5);
    request.totalTimeLimit = std::chrono::seconds(2);
    EXPECT_FALSE(loadUrl(request));
}

// What went wrong, for callers that act on it (read the port again, say so once).
TEST(PlatformUrlLoading, AFailedLoadSaysWhy) {
    using platform::UrlFailure;
    LocalHttpServer large(Reply{.body = std::string(2000, 'x')});
    LocalHttpServer silent(Reply{.body = "late", .delay = std::chrono::hours(1)});
    struct Case {
        std::string url;
        std::size_t maxReplyBytes;
        UrlFailure expected;
    };
    const std::string local = "http://127.0.0.1:";
    for (const Case& c : {
             // Nothing listening gives cannotConnect; 2000 bytes against a cap of 1000 give
             // replyTooLarge; a server silent for an hour, against the 300 ms limit, gives
             // timedOut; an unparsable URL gives other.
             Case{local + std::to_string(test_support::closedPort()) + "/", 1000,
                  UrlFailure::cannotConnect},
             Case{local + std::to_string(large.port()) + "/", 1000, UrlFailure::replyTooLarge},
             Case{local + std::to_string(silent.port()) + "/", 1000, UrlFailure::timedOut},
             Case{"not a url", 1000, UrlFailure::other},
         }) {
        UrlRequest request = plain(c.url);
        request.maxReplyBytes = c.maxReplyBytes;
        request.totalTimeLimit = std::chrono::milliseconds(300);
        // loadUrl is expected to write the kind of failure through this pointer.
        UrlFailure failure = UrlFailure::other;
        EXPECT_FALSE(loadUrl(request, &failure)) << c.url;
        EXPECT_EQ(failure, c.expected) << c.url;
    }
}

// A limit below a second is kept as given, not rounded to whole seconds.
TEST(PlatformUrlLoading, ATimeLimitBelowASecondIsKept) {
    LocalHttpServer silent(Reply{.body = "late", .delay = std::chrono::hours(1)});
    UrlRequest request = plain("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
    request.totalTimeLimit = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loadUrl(request));
    // 900 ms is well above 200 ms but below the one second that a rounded limit would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

// A redirect from our local server may lead to another local address, never
// off this machine, not even through a proxy that is itself local.
TEST(PlatformUrlLoading, RequestsToThisMachineStayOnIt) {
    LocalHttpServer proxy({200, "from the proxy"});
    // The proxy is local, so any attempt to leave this machine through it would show up in its
    // requests.
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    LocalHttpServer other({200, "other local server"});
    const std::string local = "http://localhost:" + std::to_string(other.port()) + "/moved";
    for (const std::string& target : {std::string("http://192.0.2.1/actions"),
                                      std::string("http://[2001:db8::1]/actions"), local}) {
        // A 307 keeps the method and the body, so following it would carry the POST body to the
        // new location.
        LocalHttpServer server(Reply{.status = 307, .body = {}, .headers = "Location: " + target + "\r\n"});
        UrlRequest request = plain("http://127.0.0.1:" + std::to_string(server.port()) + "/actions");
        request.body = "action=menuItems&path=/home/me/secret";
        const auto reply = loadUrl(request);
        // The redirecting server is asked only once for each target.
        EXPECT_EQ(server.requests().size(), 1u) << target;
        if (target == local) {
            EXPECT_EQ(reply.value_or(platform::UrlReply{}).body, "other local server");
        } else {
            EXPECT_FALSE(reply) << target;
        }
    }
    ASSERT_EQ(other.requests().size(), 1u);
    // The body reached the other local server unchanged through the redirect.
    EXPECT_EQ(other.requests()[0].body, "action=menuItems&path=/home/me/secret");
    // The proxy was never asked, neither for the addresses off this machine nor for the local one.
    EXPECT_TRUE(proxy.requests().empty());
    unsetenv("http_proxy");
}

}  // namespace
