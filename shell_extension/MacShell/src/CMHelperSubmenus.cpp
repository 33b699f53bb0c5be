/*
 * Builds context-menu submenus whose items carry icons, attributes and modifier keys that the menu
 * records themselves do not hold, and restores those when a submenu opens. Each submenu gets a
 * marker name that is new within its context. Its per-item entries are registered under that name
 * in context->submenus, and a hidden section-header item bearing the name is appended as the
 * submenu's last item. Submenus come either from an existing menu list walked by CMHelperImportAE,
 * or from CMHelperCreateSubmenu, then CMHelperAdd*Command, then CMHelperInsertSubmenu.
 * CMHelperStart installs the populate handler, which finds the marker, deletes it and applies the
 * entries to the items by position.
 */
#include <cstdio>

#include "CMHelper.h"
#include "platform/menu_manager.h"

using platform::Descriptor;
using platform::Status;
using platform::String;
namespace desc_type = platform::desc_type;
namespace status = platform::status;
using namespace mistrane;

namespace {

// Icon paths are read up to this many bytes.
constexpr std::size_t longestIconPath = 1024;

// The counter is bumped before formatting, so successive calls in one context yield distinct
// names; it is printed as eight hex digits, so 26 becomes "0000001a".
String nextMarkerName(CMHelperContext* context) {
    ++context->submenuCounter;
    char name[512];
    std::snprintf(name, sizeof name, "!CMHelper:%s:%08x!", context->identifier,
                  static_cast<unsigned>(context->submenuCounter));
    return platform::fromUtf8Lenient(name);
}

// Gives the record a fresh marker and its own empty entry list; nothing is registered in the
// context here.
void startRecord(CMHelperContext* context, CMHelperSubmenu* record) {
    record->context = context;
    record->markerName = nextMarkerName(context);
    record->entries = std::make_shared<CMHelperEntries>();
}

// The hidden last item of a submenu, by which the populate handler knows it.
Status appendMarker(const CMHelperSubmenu& record, Descriptor& list) {
    Descriptor marker;
    Status result = platform::createList(true, marker);
    if (result != status::noErr) return result;
    // Besides the name, the section-header attribute is what the populate handler checks to tell
    // the marker from an ordinary last item.
    const std::uint32_t attributes = platform::menu_attribute::sectionHeader;
    result = CMPutCFStringKeyPtr(&marker, keys::name, record.markerName);
    if (result == status::noErr) {
        result = platform::putParamPtr(marker, keys::attributes, desc_type::sInt32, &attributes,
                                       sizeof attributes);
    }
    // Index 0 appends, which makes the marker the last item; the local record is disposed whether
    // or not the put succeeded.
    if (result == status::noErr) result = platform::putDesc(list, 0, marker);
    platform::disposeDesc(marker);
    return result;
}

// Suites are cached per path in context->icons and reused for every later item with that path; a
// failed read or conversion is not cached, so it is tried again next time.
platform::IconSuite* iconFor(CMHelperContext* context, const String& path) {
    const auto cached = context->icons.find(path);
    if (cached != context->icons.end()) return cached->second;
    platform::IconFamily* family = nullptr;
    if (platform::readIconFromFile(platform::toUtf8(path), &family) != status::noErr) {
        return nullptr;
    }
    platform::IconSuite* suite = nullptr;
    platform::iconFamilyToIconSuite(family, platform::icon_selector::allSmallData, &suite);
    platform::disposeIconFamily(family);
    if (suite != nullptr) context->icons.emplace(path, suite);
    return suite;
}

// Each field is optional: a missing or unreadable parameter leaves that field of the entry at its
// default.
CMHelperItemEntry entryFor(CMHelperContext* context, const Descriptor& item) {
    CMHelperItemEntry entry;
    char16_t path[longestIconPath / sizeof(char16_t)];
    std::size_t size = 0;
    if (platform::getParamPtr(item, keys::iconPath, desc_type::unicodeText, nullptr, path,
                              sizeof path, &size) == status::noErr) {
        // size can report more bytes than the buffer holds, so the length is capped: a 1500-byte
        // path keeps min(1500, 1024) / 2 = 512 UTF-16 units.
        const std::size_t units = std::min(size, sizeof path) / sizeof(char16_t);
        entry.icon = reinterpret_cast<std::uintptr_t>(iconFor(context, String(path, units)));
    }
    std::uint16_t modifiers = 0;
    if (platform::getParamPtr(item, keys::modifiers, desc_type::sInt16, nullptr, &modifiers,
                              sizeof modifiers, nullptr) == status::noErr) {
        // Only the low byte of the 16-bit value is kept.
        entry.modifiers = static_cast<std::int8_t>(modifiers & 0xFF);
    }
    std::int32_t attributes = 0;
    if (platform::getParamPtr(item, keys::attributes, desc_type::sInt32, nullptr, &attributes,
                              sizeof attributes, nullptr) == status::noErr) {
        entry.attributes = attributes;
    }
    return entry;
}

Status importList(CMHelperContext* context, CMHelperSubmenu* record, Descriptor& list);

// Completes the submenu of item, which stays at its place in list.
Status importSubmenu(CMHelperContext* context, Descriptor& list, long index, Descriptor& item,
                     Descriptor& submenu) {
    // Nested submenus are imported depth-first, so each marker is appended to a list whose items
    // are final; item is then written back at index so the list holds the completed submenu.
    CMHelperSubmenu record;
    startRecord(context, &record);
    const Status walked = importList(context, &record, submenu);
    if (walked != status::noErr) return walked;
    context->submenus[record.markerName] = record.entries;
    const Status marked = appendMarker(record, submenu);
    // The results of these two puts are not checked; the marker's status is what gets returned.
    platform::putParamDesc(item, keys::submenu, submenu);
    platform::putDesc(list, index, item);
    return marked;
}

// Pushes exactly one entry per item, in order, so record->entries[k-1] describes item k, which is
// what the populate handler relies on. The first failing lookup stops the walk, and entries
// already pushed stay.
Status importList(CMHelperContext* context, CMHelperSubmenu* record, Descriptor& list) {
    long count = 0;
    Status result = platform::countItems(list, count);
    if (result != status::noErr) return result;
    for (long i = 1; i <= count; ++i) {
        Descriptor item;
        result = platform::getNthDesc(list, i, desc_type::wildCard, nullptr, item);
        if (result != status::noErr) return result;
        Descriptor submenu;
        if (platform::getParamDesc(item, keys::submenu, desc_type::list, submenu) ==
            status::noErr) {
            // The item's own entry is read after importSubmenu has written the completed submenu
            // back into it.
            result = importSubmenu(context, list, i, item, submenu);
            if (result != status::noErr) return result;
        }
        record->entries->push_back(entryFor(context, item));
    }
    return status::noErr;
}

// Attributes are passed as bits to set with none to clear; an icon of 0 leaves the item's icon as
// it is.
void applyEntry(platform::ManagedMenu& menu, int index, const CMHelperItemEntry& entry) {
    if (entry.icon != 0) {
        menu.setItemIcon(index, reinterpret_cast<const platform::IconSuite*>(entry.icon));
    }
    menu.changeItemAttributes(index, static_cast<std::uint32_t>(entry.attributes), 0);
    menu.setItemModifiers(index, static_cast<std::uint8_t>(entry.modifiers));
}

}  // namespace

extern "C" {

Status CMHelperImportAE(CMHelperContext* context, Descriptor* list) {
    return mistrane::guardedStatus("CMHelperImportAE", [&]() -> Status {
        // The top level is walked for its submenus only: its own entries are not
        // kept, the file manager shows that level itself.
        CMHelperSubmenu top;
        startRecord(context, &top);
        // A failure inside a nested submenu is returned as is; submenus imported before it stay
        // registered.
        return importList(context, &top, *list);
    });
}

void CMHelperStart(CMHelperContext* context) {
    platform::guarded("CMHelperStart", [&] {
        // Nested starts are counted; the handler for menu-populate events is installed only on the
        // first start, and only if none is installed yet, with the context as its user data.
        if (context->startCount++ == 0 && context->handler == nullptr) {
            platform::installApplicationEventHandler(
                context->handlerProc, {platform::eventClassMenu, platform::eventMenuPopulate},
                context, &context->handler);
        }
    });
}

void CMHelperStop(CMHelperContext* context) {
    platform::guarded("CMHelperStop", [&] {
        // Each stop undoes one start. At zero, or below when stops outnumber starts, the handler
        // is removed, the registry is emptied and the count is reset to 0, so a later start
        // installs again; cached icons are kept.
        if (--context->startCount > 0) return;
        if (context->handler != nullptr) {
            platform::removeEventHandler(context->handler);
            context->handler = nullptr;
        }
        context->submenus.clear();
        context->startCount = 0;
    });
}

Status CMHelperMenuEventHandler(platform::EventHandlerCall*, platform::Event* event,
                                void* userData) {
    // Whatever happens, the event goes on to the file manager's own handlers.
    return platform::guarded("CMHelperMenuEventHandler", status::eventNotHandled, [&]() -> Status {
        auto* context = static_cast<CMHelperContext*>(userData);
        platform::ManagedMenu* menu = nullptr;
        if (platform::eventMenu(*event, menu) != status::noErr ||
            platform::eventKind(*event) != platform::eventMenuPopulate) {
            return status::eventNotHandled;
        }
        const int count = menu->countItems();
        std::uint32_t attributes = 0;
        String title;
        // Only a last item with section-header attributes whose text names a registered submenu
        // counts as the marker; any other menu is left untouched.
        if (count < 1 || menu->itemAttributes(count, attributes) != status::noErr ||
            menu->itemText(count, title) != status::noErr ||
            (attributes & platform::menu_attribute::sectionHeader) == 0) {
            return status::eventNotHandled;
        }
        const auto found = context->submenus.find(title);
        if (found == context->submenus.end()) return status::eventNotHandled;
        menu->deleteItem(count);
        const CMHelperEntries& entries = *found->second;
        // Item k takes entry k-1 up to the shorter of the remaining items and the entries: with 4
        // items including the marker and 3 entries, items 1 to 3 are updated. Empty entries are
        // skipped.
        for (int k = 1; k < count && static_cast<std::size_t>(k) <= entries.size(); ++k) {
            if (entries[k - 1]) applyEntry(*menu, k, *entries[k - 1]);
        }
        // The file manager's own handlers still build the menu.
        return status::eventNotHandled;
    });
}

Status CMHelperCreateSubmenu(CMHelperContext* context, CMHelperSubmenu* submenu) {
    return mistrane::guardedStatus("CMHelperCreateSubmenu", [&]() -> Status {
        // The same setup as startRecord, plus an empty plain list for the items; if creating the
        // list fails, the marker and the entries are not set.
        submenu->context = context;
        const Status result = platform::createList(false, submenu->list);
        if (result != status::noErr) return result;
        submenu->markerName = nextMarkerName(context);
        submenu->entries = std::make_shared<CMHelperEntries>();
        return status::noErr;
    });
}

Status CMHelperAddCommandWithModifiers(CMHelperSubmenu* submenu, const String& name,
                                       std::int32_t commandId, std::uint32_t attributes,
                                       platform::IconSuite* icon, std::uint8_t modifiers) {
    return mistrane::guardedStatus("CMHelperAddCommandWithModifiers", [&]() -> Status {
        // Pads the entries with empty slots up to the list's item count, so items put there by
        // other calls keep positions aligned: with 3 items and 2 entries, the third slot stays
        // empty and this command's entry becomes the fourth.
        long count = 0;
        platform::countItems(submenu->list, count);
        if (submenu->entries->size() < static_cast<std::size_t>(count)) {
            submenu->entries->resize(static_cast<std::size_t>(count));
        }
        // The icon and modifiers live only in this entry; the record built below carries only
        // name, command id and attributes.
        submenu->entries->push_back(CMHelperItemEntry{reinterpret_cast<std::uintptr_t>(icon),
                                                      static_cast<std::int8_t>(modifiers),
                                                      static_cast<std::int32_t>(attributes)});
        Descriptor record;
        Status result = platform::createList(true, record);
        if (result == status::noErr) result = CMPutCFStringKeyPtr(&record, keys::name, name);
        if (result == status::noErr) {
            result = platform::putParamPtr(record, keys::commandId, desc_type::sInt32, &commandId,
                                           sizeof commandId);
        }
        if (result == status::noErr) {
            result = platform::putParamPtr(record, keys::attributes, desc_type::sInt32, &attributes,
                                           sizeof attributes);
        }
        // Appended at the end of the list; the local record is disposed either way.
        if (result == status::noErr) result = platform::putDesc(submenu->list, 0, record);
        platform::disposeDesc(record);
        return result;
    });
}

Status CMHelperAddCommand(CMHelperSubmenu* submenu, const String& name, std::int32_t commandId,
                          std::uint32_t attributes, platform::IconSuite* icon) {
    return CMHelperAddCommandWithModifiers(submenu, name, commandId, attributes, icon, 0);
}

Status CMHelperInsertSubmenu(CMHelperSubmenu* submenu, Descriptor* parent, const String& title) {
    return mistrane::guardedStatus("CMHelperInsertSubmenu", [&]() -> Status {
        // The registry and this submenu share one entry list, and the marker goes in after every
        // added item; the item built from the list is appended to parent and then its local copy
        // is disposed.
        submenu->context->submenus[submenu->markerName] = submenu->entries;
        appendMarker(*submenu, submenu->list);
        Descriptor item;
        const Status result = CMHelperAECreateSubmenuCommand(&item, title, &submenu->list);
        if (result != status::noErr) return result;
        platform::putDesc(*parent, 0, item);
        platform::disposeDesc(item);
        return status::noErr;
    });
}

Status CMHelperDisposeSubmenu(CMHelperSubmenu* submenu) {
    // Drops only this holder's reference to the entries; a registered submenu keeps its own
    // reference in context->submenus until CMHelperStop clears it.
    platform::disposeDesc(submenu->list);
    submenu->entries.reset();
    submenu->markerName.clear();
    return status::noErr;
}

}  // extern "C"
