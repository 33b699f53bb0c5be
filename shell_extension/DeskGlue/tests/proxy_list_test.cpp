/*
 * Tests how proxy settings become "host:port" lists. manualProxyList takes each enabled manual
 * proxy that has both host and port, in a fixed order rather than the order of assignment.
 * appendScriptProxies appends after the existing entries, skips entries lacking host or port, and
 * adds "user:password@" only when both are present.
 */
#include "proxy_list.h"

#include <gtest/gtest.h>

namespace deskglue {
namespace {

using platform::ManualProxy;
using platform::MaybeString;
using platform::ScriptProxy;
using List = std::vector<MaybeString>;

ManualProxy on(const char16_t* host, int port) {
    return {.enabled = true, .host = host, .port = port};
}

// Null pointers become nullopt, so a test can leave host, user name or password unset.
ScriptProxy proxy(const char16_t* host, std::optional<int> port, const char16_t* userName = nullptr,
                  const char16_t* password = nullptr) {
    const auto text = [](const char16_t* value) {
        return value ? MaybeString(value) : std::nullopt;
    };
    return ScriptProxy{
        .host = text(host), .port = port, .userName = text(userName), .password = text(password)};
}

TEST(ManualProxyList, FixedOrderOnlyCompleteEnabledEntries) {
    platform::ProxySettings settings;
    EXPECT_EQ(manualProxyList(settings), List{});

    settings.rtsp = on(u"rtsp", 554);
    settings.ftp = {.enabled = false, .host = u"ftp", .port = 21};
    settings.https = on(u"secure", 443);
    settings.socks = {.enabled = true, .host = u"socks", .port = std::nullopt};
    settings.http = on(u"web", 8080);
    // The disabled ftp entry and the socks entry without a port are left out, and the output runs
    // http, https, rtsp even though rtsp was set first.
    EXPECT_EQ(manualProxyList(settings), (List{u"web:8080", u"secure:443", u"rtsp:554"}));

    settings.socks = on(u"socks", 1080);
    // An enabled entry without a host is left out just like one without a port.
    settings.ftp = {.enabled = true, .host = std::nullopt, .port = 21};
    EXPECT_EQ(manualProxyList(settings),
              (List{u"web:8080", u"socks:1080", u"secure:443", u"rtsp:554"}));
}

TEST(ScriptProxyList, CredentialsOnlyWhenBothAreThere) {
    List list{u"web:8080"};
    appendScriptProxies(list, {
                                  proxy(u"a", 1),
                                  ScriptProxy{},  // direct
                                  proxy(u"b", 2, u"ann"),
                                  proxy(u"c", 3, u"ann", u"pw"),
                                  proxy(nullptr, 4, u"ann", u"pw"),
                                  proxy(u"d", std::nullopt),
                                  proxy(u"web", 8080),
                              });
    // The direct, hostless and portless entries add nothing, "b" with only a user name gets no
    // credentials, and web:8080 is appended again rather than merged with the existing entry.
    EXPECT_EQ(list, (List{u"web:8080", u"a:1", u"b:2", u"ann:pw@c:3", u"web:8080"}));
}

}  // namespace
}  // namespace deskglue
