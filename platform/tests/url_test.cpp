/*
 * Checks parseUrl and textAtUrl. A table of accepted texts gives the text, host and scheme that
 * each must yield, and a list of texts must be refused. Then a scratch folder gets a regular file,
 * a file that is not UTF-8 and a FIFO, and file URLs to each are fetched, along with URLs of other
 * kinds.
 */
#include "platform/url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "scratch_folder.h"

namespace platform {
namespace {

TEST(PlatformUrl, TakesWhatTheUrlTypeTakes) {
    const struct {
        std::string_view text;
        std::string url, host, scheme;
    } accepted[] = {
        {"http://www.example.com/index.html", "http://www.example.com/index.html",
         "www.example.com", "http"},
        {"HTTPS://host.test", "https://host.test/", "host.test", "https"},
        {"http://[::1]:8080/a", "http://[::1]:8080/a", "::1", "http"},
        {"file:///etc/proxy.pac", "file:///etc/proxy.pac", "", "file"},
        // References without a host stay as written.
        {"example.com", "example.com", "", ""},
        {"mailto:x@y", "mailto:x@y", "", "mailto"},
        {"/a/b?c=d#e", "/a/b?c=d#e", "", ""},
        {"a%20b", "a%20b", "", ""},
    };
    for (const auto& c : accepted) {
        const auto url = parseUrl(c.text);
        // ASSERT ends the test at the first refused text, because the lines below dereference url.
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->text, c.url) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
    }
    using namespace std::string_view_literals;
    for (const std::string_view text :
         {""sv, "not a url"sv, "a#b#c"sv, "a%zz"sv, "a%4"sv, "caf\xc3\xa9"sv, "a<b>"sv, "a\"b"sv,
          "a\\b"sv, "a{b}"sv, "http://a.test/\0b"sv, "a\nb"sv}) {
        EXPECT_FALSE(parseUrl(text)) << text;
    }
}

TEST(PlatformUrl, TextOfAFileUrlIsReadFromARegularFileOnly) {
    ScratchFolder folder("url-file");
    const std::string script = "function FindProxyForURL(u, h) { return 'DIRECT'; }";
    // The file name has a space, written as %20 in the URLs below, so a match shows that the path
    // is percent-decoded.
    std::ofstream(folder / "my proxy.pac") << script;
    std::ofstream(folder / "latin1.pac") << "// \xe9\n";
    const std::string fifo = folder / "fifo.pac";
    // The FIFO is a name that exists but is not a regular file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string root = "file://" + folder.path().string();
    // An empty host and "localhost" both name this machine.
    for (const std::string& url :
         {root + "/my%20proxy.pac", "file://localhost" + folder.path().string() + "/my%20proxy.pac"}) {
        EXPECT_EQ(textAtUrl(ascii(url)), ascii(script)) << url;
    }
    // A FIFO, a folder, a missing file, a cut-short name, text that is not
    // UTF-8, a file on another host, and URLs of no kind that can be fetched
    // give no text.
    for (const std::string& url :
         {root + "/fifo.pac", root + "/", root + "/missing.pac", root + "/my%00proxy.pac",
          root + "/latin1.pac", "file://elsewhere.test" + folder.path().string() + "/my%20proxy.pac",
          std::string("example.com"), std::string("mailto:x@y"),
          std::string("ftp://127.0.0.1/proxy.pac")}) {
        // Every one of these URLs must give no text. Only the URLs above, with the space encoded,
        // name a readable regular file.
        EXPECT_FALSE(textAtUrl(ascii(url))) << url;
    }
}

}  // namespace
}  // namespace platform
