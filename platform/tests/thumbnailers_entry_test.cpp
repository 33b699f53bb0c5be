// Thumbnailer entries: what is read of them, and the command lines they give.
#include "thumbnailers/entry.h"

#include <gtest/gtest.h>

namespace platform::thumbnailers {
namespace {

using Words = std::vector<std::string>;

TEST(ThumbnailerEntry, ReadsProgramCommandAndTypes) {
    // Exec is split into words as a shell would split it: double and single quotes are removed and
    // quoted spaces stay inside one word, while % codes are kept for commandLine to fill.
    const auto entry = parseEntry(
        "# comment\n[Thumbnailer Entry]\nTryExec=/usr/bin/make-thumb\n"
        "Exec=/usr/bin/make-thumb -s %s \"%u\" 'out file' %o\n"
        "MimeType=image/png;image/x-portable-graymap;\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->tryExec, "/usr/bin/make-thumb");
    EXPECT_EQ(entry->exec, (Words{"/usr/bin/make-thumb", "-s", "%s", "%u", "out file", "%o"}));
    // The trailing semicolon of MimeType does not add an empty type.
    EXPECT_EQ(entry->mimeTypes, (Words{"image/png", "image/x-portable-graymap"}));
}

TEST(ThumbnailerEntry, TextsThatAreNoEntry) {
    // In order, each text fails: it is empty, has the wrong group, has no Exec, has an empty Exec,
    // has an unclosed quote, or has keys before any group header.
    const char* texts[] = {
        "",
        "[Desktop Entry]\nExec=/bin/true %o\n",
        "[Thumbnailer Entry]\nMimeType=image/png;\n",
        "[Thumbnailer Entry]\nExec=\nMimeType=image/png;\n",
        "[Thumbnailer Entry]\nExec=/bin/thumb 'unclosed %o\n",
        "no group at all\nExec=/bin/true\n",
    };
    for (const char* text : texts) EXPECT_FALSE(parseEntry(text)) << text;
}

TEST(ThumbnailerEntry, CommandLineFillsFieldsWordForWord) {
    // As the cases show, the fields feed %u, %i, %o and %s in that order. The path holds a space,
    // a semicolon and a $(...) so that the expected words prove it is passed on unchanged as one
    // word.
    const Fields fields{"file:///tmp/a%20b%3B.png", "/tmp/a b;$(touch x).png", "/out/t.png", "128"};
    const struct {
        Words exec;
        Words expected;
    } cases[] = {
        {{"thumb", "-s", "%s", "%u", "%o"},
         {"thumb", "-s", "128", "file:///tmp/a%20b%3B.png", "/out/t.png"}},
        {{"thumb", "%i"}, {"thumb", "/tmp/a b;$(touch x).png"}},
        {{"thumb", "--size=%s", "100%%", "%i%i"},
         {"thumb", "--size=128", "100%", "/tmp/a b;$(touch x).png/tmp/a b;$(touch x).png"}},
        // Codes the thumbnailer rules do not know are dropped, as is a lone
        // percent sign at the end of a word.
        {{"thumb", "%f%U", "x%", "%o"}, {"thumb", "", "x", "/out/t.png"}},
    };
    // %% becomes one percent sign, and codes repeat within a word, as in %i%i.
    for (const auto& c : cases) EXPECT_EQ(commandLine(c.exec, fields), c.expected);
}

}  // namespace
}  // namespace platform::thumbnailers
