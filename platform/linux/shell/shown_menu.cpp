/*
 * Builds a ManagedMenu from the command-list descriptor a contextual-menu plug-in fills, reading
 * each record's title, command id, attributes and nested submenu list. It then sends a
 * menu-populate event for each submenu in the finished tree.
 */
#include "platform/shown_menu.h"

#include <memory>
#include <utility>

#include "platform/event_manager.h"
#include "platform/string.h"

namespace platform {
namespace {

constexpr Keyword titleKey = fourCharCode("pnam");
constexpr Keyword commandKey = fourCharCode("cmcd");
constexpr Keyword attributesKey = fourCharCode("cmat");
constexpr Keyword submenuKey = fourCharCode("cmsb");

String titleOf(const Descriptor& record) {
    Descriptor title;
    if (getParamDesc(record, titleKey, desc_type::unicodeText, title) != status::noErr) return {};
    // The size is in bytes, so a 10-byte UTF-16 title becomes 5 char16_t units.
    String text(descDataSize(title) / sizeof(char16_t), u'\0');
    getDescData(title, text.data(), text.size() * sizeof(char16_t));
    return text;
}

std::int32_t integerOf(const Descriptor& record, Keyword key) {
    std::int32_t value = 0;
    // The status is ignored, so a missing or unreadable key leaves the value at 0.
    getParamPtr(record, key, desc_type::sInt32, nullptr, &value, sizeof value, nullptr);
    return value;
}

}  // namespace

ManagedMenu menuFromCommandList(const Descriptor& list) {
    ManagedMenu menu;
    long count = 0;
    countItems(list, count);
    for (long i = 1; i <= count; ++i) {
        Descriptor record;
        // A record that cannot be read is skipped, so the later items move up one index.
        if (getNthDesc(list, i, desc_type::wildCard, nullptr, record) != status::noErr) continue;
        ManagedMenu::Item item;
        item.text = titleOf(record);
        item.commandId = integerOf(record, commandKey);
        item.attributes = static_cast<std::uint32_t>(integerOf(record, attributesKey));
        Descriptor submenu;
        if (getParamDesc(record, submenuKey, desc_type::list, submenu) == status::noErr) {
            item.submenu = std::make_shared<ManagedMenu>(menuFromCommandList(submenu));
        }
        menu.appendItem(std::move(item));
    }
    return menu;
}

void populateSubmenus(const ManagedMenu& menu) {
    for (int i = 1; i <= menu.countItems(); ++i) {
        const auto& submenu = menu.item(i).submenu;
        if (!submenu) continue;
        // Each submenu gets its event before its own submenus do, depth first and in item order.
        Event populate{{eventClassMenu, eventMenuPopulate}, submenu.get()};
        sendApplicationEvent(populate);
        populateSubmenus(*submenu);
    }
}

}  // namespace platform
