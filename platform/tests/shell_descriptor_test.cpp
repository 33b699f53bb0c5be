#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/alias.h"
#include "platform/descriptor.h"
#include "scratch_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(TypeCodes, AreTheirFourCharactersMostSignificantFirst) {
    EXPECT_EQ(fourCharCode("pnam"), 0x706E616Du);
    EXPECT_EQ(desc_type::list, 0x6C697374u);
    EXPECT_EQ(fourCharCodeText(desc_type::wildCard), "****");
}

TEST(Lists, PutAppendsOrReplacesAndGetCounts) {
    Descriptor list;
    ASSERT_EQ(createList(false, list), status::noErr);
    const std::int32_t one = 1;
    const std::int32_t two = 2;
    EXPECT_EQ(putDesc(list, 0, makeDescriptor(desc_type::sInt32, &one, 4)), status::noErr);
    EXPECT_EQ(putDesc(list, 0, makeDescriptor(desc_type::sInt32, &one, 4)), status::noErr);
    EXPECT_EQ(putDesc(list, 2, makeDescriptor(desc_type::sInt32, &two, 4)), status::noErr);
    EXPECT_EQ(putDesc(list, 4, makeDescriptor(desc_type::sInt32, &two, 4)), status::illegalIndex);
    long count = 0;
    ASSERT_EQ(countItems(list, count), status::noErr);
    EXPECT_EQ(count, 2);
    Descriptor item;
    ASSERT_EQ(getNthDesc(list, 2, desc_type::sInt16, nullptr, item), status::noErr);
    std::int16_t value = 0;
    ASSERT_EQ(descDataSize(item), 2u);
    getDescData(item, &value, sizeof value);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(getNthDesc(list, 3, desc_type::wildCard, nullptr, item), status::illegalIndex);
    EXPECT_EQ(getNthDesc(list, 1, desc_type::alias, nullptr, item), status::coercionFailed);
    EXPECT_EQ(countItems(Descriptor(), count), status::wrongDataType);
}

TEST(Lists, CopiesStayApartWhenEitherChanges) {
    Descriptor inner;
    createList(false, inner);
    const std::int32_t one = 1;
    putDesc(inner, 0, makeDescriptor(desc_type::sInt32, &one, sizeof one));
    Descriptor outer;
    createList(false, outer);
    putDesc(outer, 0, inner);

    Descriptor copy;
    ASSERT_EQ(getNthDesc(outer, 1, desc_type::wildCard, nullptr, copy), status::noErr);
    putDesc(copy, 0, inner);
    putDesc(inner, 0, inner);
    long count = 0;
    Descriptor stored;
    getNthDesc(outer, 1, desc_type::wildCard, nullptr, stored);
    countItems(stored, count);
    EXPECT_EQ(count, 1) << "the list inside outer";
    countItems(copy, count);
    EXPECT_EQ(count, 2) << "the copy";
    countItems(inner, count);
    EXPECT_EQ(count, 2) << "the original";
    Descriptor self;
    ASSERT_EQ(getNthDesc(inner, 2, desc_type::wildCard, nullptr, self), status::noErr);
    countItems(self, count);
    EXPECT_EQ(count, 1) << "the list put into itself, as it was before";

    Descriptor record;
    createList(true, record);
    putParamDesc(record, fourCharCode("self"), record);
    putParamDesc(record, fourCharCode("self"), record);
    Descriptor inside;
    ASSERT_EQ(getParamDesc(record, fourCharCode("self"), desc_type::record, inside), status::noErr);
    countItems(inside, count);
    EXPECT_EQ(count, 1) << "the record put into itself, as it was before";
    disposeDesc(inner);
    countItems(stored, count);
    EXPECT_EQ(count, 1) << "the list inside outer, after the original is gone";
}

TEST(Records, KeysAreReplacedAndValuesCutToTheBuffer) {
    Descriptor record;
    createList(true, record);
    const char16_t title[] = u"Hello";
    putParamPtr(record, fourCharCode("pnam"), desc_type::unicodeText, title, 10);
    putParamPtr(record, fourCharCode("pnam"), desc_type::unicodeText, title, 8);
    long count = 0;
    countItems(record, count);
    EXPECT_EQ(count, 1);
    char text[3] = {};
    std::size_t size = 0;
    DescType type = 0;
    ASSERT_EQ(getParamPtr(record, fourCharCode("pnam"), desc_type::text, &type, text, 3, &size),
              status::noErr);
    EXPECT_EQ(type, desc_type::text);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(text, 3), "Hel");
    EXPECT_EQ(
        getParamPtr(record, fourCharCode("cmcd"), desc_type::wildCard, nullptr, text, 3, nullptr),
        status::descriptorNotFound);
    const std::int32_t big = 70000;
    putParamPtr(record, fourCharCode("cmcd"), desc_type::sInt32, &big, 4);
    std::int16_t narrow = 0;
    EXPECT_EQ(
        getParamPtr(record, fourCharCode("cmcd"), desc_type::sInt16, nullptr, &narrow, 2, nullptr),
        status::coercionFailed);
}

class Aliases : public testing::Test {
  protected:
    void SetUp() override {
        path = (dir / "file.txt").string();
        std::ofstream(path) << "x";
    }

    static std::optional<std::string> resolved(const Descriptor& alias, std::size_t buffer) {
        std::vector<std::uint8_t> record(descDataSize(alias));
        getDescData(alias, record.data(), record.size());
        FileReference file;
        if (resolveAlias(record.data(), record.size(), file) != status::noErr) return std::nullopt;
        std::vector<char> text(buffer);
        if (fileReferenceMakePath(file, text.data(), text.size()) != status::noErr) {
            return std::nullopt;
        }
        return std::string(text.data());
    }

    ScratchFolder dir{"platform-alias"};
    std::string path;
};

TEST_F(Aliases, ResolveWhileTheFileIsThere) {
    const auto alias = aliasDescriptor(path);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->type(), desc_type::alias);
    EXPECT_EQ(resolved(*alias, 4096), path);
    EXPECT_EQ(resolved(*alias, path.size()), std::nullopt);
    EXPECT_EQ(resolved(*alias, path.size() + 1), path);
}

TEST_F(Aliases, StopResolvingWhenTheFileIsGone) {
    const auto alias = aliasDescriptor(path);
    ASSERT_TRUE(alias);
    fs::remove(path);
    EXPECT_EQ(resolved(*alias, 4096), std::nullopt);
    EXPECT_FALSE(aliasDescriptor((dir / "missing").string()));
}

TEST_F(Aliases, FileUrlsCoerceToAliases) {
    const std::string url = "file://" + path;
    Descriptor alias;
    ASSERT_EQ(coerceDesc(makeDescriptor(desc_type::fileUrl, url.data(), url.size()),
                         desc_type::alias, alias),
              status::noErr);
    EXPECT_EQ(resolved(alias, 4096), path);
    EXPECT_EQ(coerceDesc(makeDescriptor(desc_type::text, path.data(), path.size()),
                         desc_type::alias, alias),
              status::coercionFailed);
}

// Every byte but letters, digits and "/" escaped, as a file manager may write it.
std::string escaped(const std::string& path) {
    std::string out;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

TEST_F(Aliases, FileUrlsWithEscapesOrLocalhostNameTheirFile) {
    const std::string named = (dir / "My File 100% caf\xC3\xA9.txt").string();
    std::ofstream(named) << "x";
    const std::string elsewhere = (dir / "My").string();
    std::ofstream(elsewhere) << "x";
    struct Case {
        std::string url;
        std::optional<std::string> path;  // none: no alias
    };
    const std::vector<Case> cases{
        {"file://" + escaped(named), named},
        {"file://localhost" + escaped(named), named},
        {"FILE://localhost" + escaped(path), path},
        {"file://otherhost" + escaped(named), std::nullopt},
        {"file://" + escaped(elsewhere) + "%00/x", std::nullopt},
        {"http://localhost" + escaped(named), std::nullopt},
        {"file://" + escaped(named) + "-missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Descriptor alias;
        const Status result =
            coerceDesc(makeDescriptor(desc_type::fileUrl, c.url.data(), c.url.size()),
                       desc_type::alias, alias);
        if (c.path) {
            ASSERT_EQ(result, status::noErr);
            EXPECT_EQ(resolved(alias, 4096), c.path);
        } else {
            EXPECT_EQ(result, status::coercionFailed);
        }
    }
}

}  // namespace
}  // namespace platform
