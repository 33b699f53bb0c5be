/*
 * Reads menu records built as platform descriptors, so tests can check them. `keysOf` lists a
 * record's keywords as four-character text, and `itemsOf` returns a list's elements. `titleOf`,
 * `integerOf` and `submenuOf` each fetch one keyed field. The field-reading helpers return nullopt
 * when the platform call fails; the two listing helpers skip failing entries.
 */
#include "MenuRecords.h"


namespace mistrane::test {

using platform::Descriptor;
namespace desc_type = platform::desc_type;
namespace status = platform::status;

std::vector<std::string> keysOf(const Descriptor& record) {
    std::vector<std::string> keys;
    long count = 0;
    // If counting fails, `count` stays 0 and the result is empty.
    platform::countItems(record, count);
    // Descriptor indices run from 1 to `count` inclusive.
    for (long i = 1; i <= count; ++i) {
        Descriptor value;
        platform::Keyword key = 0;
        // An entry that cannot be read is skipped, so the result can be shorter than `count`.
        if (platform::getNthDesc(record, i, desc_type::wildCard, &key, value) == status::noErr) {
            keys.push_back(platform::fourCharCodeText(key));
        }
    }
    return keys;
}

std::vector<Descriptor> itemsOf(const Descriptor& list) {
    std::vector<Descriptor> items;
    long count = 0;
    platform::countItems(list, count);
    for (long i = 1; i <= count; ++i) {
        Descriptor item;
        if (platform::getNthDesc(list, i, desc_type::wildCard, nullptr, item) == status::noErr) {
            items.push_back(item);
        }
    }
    return items;
}

std::optional<std::string> titleOf(const Descriptor& record) {
    Descriptor title;
    if (platform::getParamDesc(record, platform::fourCharCode("pnam"), desc_type::text, title) !=
        status::noErr) {
        return std::nullopt;
    }
    // The buffer is sized to the descriptor's data; no terminator is added to the text.
    std::string text(platform::descDataSize(title), '\0');
    platform::getDescData(title, text.data(), text.size());
    return text;
}

std::optional<std::int64_t> integerOf(const Descriptor& record, const char (&key)[5]) {
    // Packs the four characters with the first in the top byte and ignores the terminating
    // `key[4]`.
    const platform::Keyword keyword = (static_cast<platform::Keyword>(key[0]) << 24) |
                                      (static_cast<platform::Keyword>(key[1]) << 16) |
                                      (static_cast<platform::Keyword>(key[2]) << 8) |
                                      static_cast<platform::Keyword>(key[3]);
    std::int32_t value = 0;
    // The value is asked for as `sInt32`, so a field that cannot be given that way yields nullopt.
    if (platform::getParamPtr(record, keyword, desc_type::sInt32, nullptr, &value, sizeof value,
                              nullptr) != status::noErr) {
        return std::nullopt;
    }
    return value;
}

std::optional<Descriptor> submenuOf(const Descriptor& record) {
    Descriptor submenu;
    if (platform::getParamDesc(record, platform::fourCharCode("cmsb"), desc_type::list, submenu) !=
        status::noErr) {
        return std::nullopt;
    }
    return submenu;
}

}  // namespace mistrane::test
