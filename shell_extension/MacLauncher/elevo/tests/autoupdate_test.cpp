// Update verification against a local HTTPS update service, and both branches.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>

#include "evp_md5.h"
#include "update_case.h"

namespace elevo::testing {
namespace {

// Every request target must start with this; the tool appends the version after "version=", so
// "2.1.0" gives this text followed by "2.1.0".
const std::string kRequestPath = "/api/verify_client_release?flavor=tarni&platform=Mac&version=";

// The request target's query value for the key, decoded as a web service
// decodes it ("+" is a space, "%XX" a byte).
std::string queryValue(const std::string& target, const std::string& key) {
    // With no '?', find returns npos, and npos + 1 wraps to 0, so the whole target is then read as
    // the query.
    const std::string query = target.substr(target.find('?') + 1);
    std::string raw;
    // Uses "<=" so that an empty last field is still visited; when a key appears twice, the later
    // field overwrites raw. For "...&version=1.0&flavor=x", raw is "1.0", because that field ends
    // at the next '&'.
    for (size_t at = 0; at <= query.size();) {
        const auto end = std::min(query.find('&', at), query.size());
        // Matching "key=" rather than "key" keeps a longer name that starts with the key from
        // matching.
        if (query.compare(at, key.size() + 1, key + "=") == 0) {
            raw = query.substr(at + key.size() + 1, end - at - key.size() - 1);
        }
        at = end + 1;
    }
    std::string decoded;
    for (size_t i = 0; i < raw.size(); ++i) {
        // An escape is decoded only when two characters follow the '%'. A '+' that comes from
        // "%2B" stays a plus, because the space rule applies only to literal characters:
        // "2.1%2Bb%41" decodes to "2.1+bA".
        if (raw[i] == '%' && i + 2 < raw.size()) {
            decoded += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += raw[i] == '+' ? ' ' : raw[i];
        }
    }
    return decoded;
}

// A reply's body, in which "<digest>" stands for the image's digest and
// "<DIGEST>" for it in upper case.
struct ReplyCase {
    // Used both as the test's instance name and as its printed form.
    const char* name;
    // The HTTP status that the local service answers with.
    int status;
    std::string body;
    // Whether the run must install the update, rather than quit and reopen the application.
    bool installs;
};

std::string withDigest(std::string body, const std::string& digest) {
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& [mark, text] : {std::pair{std::string("<digest>"), digest},
                                     std::pair{std::string("<DIGEST>"), upper}}) {
        // The search restarts from the beginning after each replacement, so every occurrence of
        // the mark is replaced.
        for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark)) {
            body.replace(at, mark.size(), text);
        }
    }
    return body;
}

// What a run that verified the standard image did, or did not.
void expectInstalled(const Outcome& outcome) {
    EXPECT_EQ(outcome.calls, installSteps());
    expectVolumeMounted(outcome, "ext4", evpMd5(kStandInPackage));
    EXPECT_TRUE(outcome.starts.empty());
}

// gtest uses this to print a parameter, so a failing case is shown by its name and not by its
// bytes.
void PrintTo(const ReplyCase& reply, std::ostream* out) { *out << reply.name; }

class ElevoUpdateReply : public ElevoUpdate, public ::testing::WithParamInterface<ReplyCase> {};

// Both outcomes return status 0, delete the user's image and print nothing. The service must get
// exactly one HTTP/1.1 GET, with the version appended verbatim.
TEST_P(ElevoUpdateReply, InstallsOnlyWhenThePublishedDigestMatches) {
    const ReplyCase& reply = GetParam();
    // Both placeholders are filled with the real image's digest before the reply is served.
    const auto service = serve({reply.status, withDigest(reply.body, imageDigest())});
    const Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    if (reply.installs) {
        expectInstalled(outcome);
    } else {
        expectQuitAndReopen(outcome, user(), home());
        EXPECT_TRUE(outcome.mounts.empty());
    }
    EXPECT_FALSE(imageExists());
    EXPECT_EQ(outcome.output, "");
    ASSERT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(service->requests()[0].method, "GET");
    EXPECT_EQ(service->requests()[0].target, kRequestPath + "2.1.0");
    EXPECT_EQ(service->requests()[0].httpVersion, "HTTP/1.1");
}

// The digest comparison ignores the HTTP status (500 still installs) and is case-sensitive. The
// digest must be a JSON string inside an object, and the whole body must be UTF-8: NotUtf8 is
// refused even though its digest matches.
INSTANTIATE_TEST_SUITE_P(
    Replies, ElevoUpdateReply,
    ::testing::Values(
        ReplyCase{"Matching", 200, digestReply("<digest>"), true},
        ReplyCase{"MatchingAmongOtherKeys", 200,
                  R"({"version":"2.1.0","size":3,"digest":"<digest>"})", true},
        ReplyCase{"ErrorStatusWithAMatchingBody", 500, digestReply("<digest>"), true},
        ReplyCase{"UpperCase", 200, digestReply("<DIGEST>"), false},
        ReplyCase{"OtherDigest", 200, digestReply(kEmptyDigest), false},
        ReplyCase{"NoDigest", 200, R"({"version":"2.1.0"})", false},
        ReplyCase{"DigestANumber", 200, R"({"digest":900150983})", false},
        ReplyCase{"DigestNull", 200, R"({"digest":null})", false},
        ReplyCase{"NotUtf8", 200, "{\"digest\":\"<digest>\",\"note\":\"\xff\xfe\"}", false},
        ReplyCase{"NotJson", 200, "digest=<digest>", false},
        ReplyCase{"NotAnObject", 200, "[\"<digest>\"]", false},
        ReplyCase{"Empty", 200, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is served here, so the request fails and the run takes the quit-and-reopen branch.
TEST_F(ElevoUpdate, NoServiceListeningQuitsAndReopens) {
    const Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    expectQuitAndReopen(outcome, user(), home());
    EXPECT_FALSE(imageExists());
    EXPECT_EQ(outcome.output, "");
}

// The service's certificate does not chain to the configured authorities, so it receives no
// request at all, although its reply would match.
TEST_F(ElevoUpdate, AnUntrustedServiceIsNotAsked) {
    const auto rogue = serve({200, digestReply(imageDigest())}, test_support::untrustedIdentity());
    const Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    expectQuitAndReopen(outcome, user(), home());
    EXPECT_TRUE(rogue->requests().empty());
    EXPECT_FALSE(imageExists());
}

// The ELEVO_WITHOUT_SERVICE build sends nothing, even though a matching service is listening.
TEST_F(ElevoUpdate, WithoutAServiceAddressNothingIsAsked) {
    const auto service = serve({200, digestReply(imageDigest())});
    const Outcome outcome = run({imagePath(), "2.1.0"}, ELEVO_WITHOUT_SERVICE);
    EXPECT_EQ(outcome.status, 0);
    expectQuitAndReopen(outcome, user(), home());
    EXPECT_TRUE(service->requests().empty());
    EXPECT_FALSE(imageExists());
}

TEST_F(ElevoUpdate, NoChildProcessAfterTheCheckEndsTheToolItsVolumeAndItsCopy) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the fork refusal filter is written for x86-64";
#endif
    const auto service = serve({200, digestReply(imageDigest())});
    // Every attempt to create a child process is refused, so the first program the tool tries to
    // run after the check ends it through std::exit(1).
    const Outcome outcome = run({imagePath(), "2.1.0"}, ELEVO_UNDER_TEST, /*failedForks=*/true);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.calls.empty());
    EXPECT_EQ(outcome.output, "");
    // The single request shows that verification finished before the tool ended.
    EXPECT_EQ(service->requests().size(), 1u);
    // The deletion was never reached; the copy's folder is checked when the
    // case ends.
    EXPECT_TRUE(imageExists());
    // The staged copy's volume must not stay attached after the tool ends through exit.
    EXPECT_FALSE(loopDeviceAttachedUnder(folder_));
}

// The empty file's digest equals kEmptyDigest, so it is verified, but it holds no volume to mount:
// no install call is made and no application is started.
TEST_F(ElevoUpdate, AnEmptyImageMatchesTheEmptyDigestAMissingOneNothing) {
    const auto service = serve({200, digestReply(kEmptyDigest)});
    writeImage("");
    // It holds no volume: nothing is installed.
    Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.calls.empty());
    EXPECT_TRUE(outcome.starts.empty());
    EXPECT_FALSE(imageExists());

    // Nothing of the user's is there to check: the application is quit and
    // opened again.
    outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    expectQuitAndReopen(outcome, user(), home());
}

// Removing the image must not make the check pass against a real digest; the run quits and reopens
// instead.
TEST_F(ElevoUpdate, AMissingImageDoesNotMatchARealDigest) {
    const auto service = serve({200, digestReply(imageDigest())});
    std::filesystem::remove(imagePath());
    const Outcome outcome = run({imagePath(), "2.1.0"});
    EXPECT_EQ(outcome.status, 0);
    expectQuitAndReopen(outcome, user(), home());
    EXPECT_EQ(outcome.output, "");
}

// What follows "version=" in a request target.
std::string versionTail(const std::string& target) {
    // Takes the first "&version=", which is the tool's own because it ends kRequestPath: a target
    // ending "version=1.0&flavor=x" gives "1.0&flavor=x".
    return target.substr(target.find("&version=") + std::strlen("&version="));
}

struct VersionCase {
    const char* name;
    // Passed to the tool exactly as written.
    std::string version;
    // What the service receives after "version=", and what its "version"
    // parameter decodes to; none: the address is no URL and nothing is asked.
    std::optional<std::string> sent;
    std::string decoded;
};

void PrintTo(const VersionCase& version, std::ostream* out) { *out << version.name; }

class ElevoUpdateVersion : public ElevoUpdate, public ::testing::WithParamInterface<VersionCase> {};

// When the address is not a valid URL, nothing is asked and the application is reopened. Otherwise
// the update installs, and the raw tail and the decoded parameter are both checked.
TEST_P(ElevoUpdateVersion, IsInsertedUnchanged) {
    const VersionCase& version = GetParam();
    const auto service = serve({200, digestReply(imageDigest())});
    const Outcome outcome = run({imagePath(), version.version});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(imageExists());
    EXPECT_EQ(outcome.output, "");
    if (!version.sent) {
        expectQuitAndReopen(outcome, user(), home());
        EXPECT_TRUE(service->requests().empty());
        return;
    }
    expectInstalled(outcome);
    ASSERT_EQ(service->requests().size(), 1u);
    const auto request = service->requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.target.starts_with(kRequestPath)) << request.target;
    EXPECT_EQ(versionTail(request.target), *version.sent) << request.target;
    EXPECT_EQ(queryValue(request.target, "version"), version.decoded) << request.target;
}

// Characters that are legal in a URL pass through unescaped, so "&flavor=x" adds a parameter while
// the version decodes to "1.0". "#top" is a fragment and is never sent. A space, non-ASCII bytes,
// a bare '%' or a quote make the address invalid.
INSTANTIATE_TEST_SUITE_P(
    Versions, ElevoUpdateVersion,
    ::testing::Values(VersionCase{"Plain", "2.1.0-rc_1~a", "2.1.0-rc_1~a", "2.1.0-rc_1~a"},
                      VersionCase{"Ampersand", "1.0&flavor=x", "1.0&flavor=x", "1.0"},
                      // The fragment stays with the client.
                      VersionCase{"Hash", "2.1&platform=Linux#top", "2.1&platform=Linux", "2.1"},
                      VersionCase{"PercentEscape", "2.1%2Bb%41", "2.1%2Bb%41", "2.1+bA"},
                      VersionCase{"Space", "2.1 beta", std::nullopt, ""},
                      VersionCase{"NonAscii", "2.1\xc3\xa9", std::nullopt, ""},
                      VersionCase{"BarePercent", "100%", std::nullopt, ""},
                      VersionCase{"Quote", "2.1\"", std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace elevo::testing
