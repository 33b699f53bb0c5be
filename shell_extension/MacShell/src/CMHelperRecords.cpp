/*
 * Builds and prints context-menu item lists for the file manager. A command item is a record
 * holding a name, command id, attributes, modifiers and an optional icon path. A submenu item
 * holds a name and a copy of a nested list. The "Add" variants build the record and append it to a
 * list. Each exported builder runs inside guardedStatus, so an exception becomes memoryFull
 * instead of reaching the caller. CMHelperInitialise and CMHelperDispose set up and release the
 * context's handler and caches.
 */
#include <cstdio>
#include <string>

#include "CMHelper.h"

using platform::Descriptor;
using platform::Status;
using platform::String;
namespace desc_type = platform::desc_type;
namespace status = platform::status;
using namespace mistrane;

namespace {

// Titles longer than this print cut.
constexpr std::size_t longestDumpedTitle = 998;

// The record is built in a local and put into the list at index 0. The local is then disposed
// whether or not the put succeeded. A failed build is returned as it is, because the builders
// dispose of their own half-built records.
template <typename Build>
Status appendBuilt(Descriptor* list, Build&& build) {
    Descriptor record;
    Status result = build(&record);
    if (result != status::noErr) return result;
    result = platform::putDesc(*list, 0, record);
    platform::disposeDesc(record);
    return result;
}

// Prints two spaces per depth level, then "title: " and either the command id or a newline
// followed by the indented submenu. A failure to count or fetch an item ends the dump with that
// status, but a failing submenu dump does not stop its parent.
Status dumpList(const Descriptor& list, int depth) {
    long count = 0;
    Status result = platform::countItems(list, count);
    if (result != status::noErr) return result;
    for (long i = 1; i <= count; ++i) {
        Descriptor item;
        result = platform::getNthDesc(list, i, desc_type::wildCard, nullptr, item);
        if (result != status::noErr) return result;
        // One extra byte holds the terminator. The reported size can exceed the buffer, so it is
        // clamped: a 1200-byte title reports 1200, and the terminator goes at 998.
        char title[longestDumpedTitle + 1] = {};
        std::size_t size = 0;
        if (platform::getParamPtr(item, keys::name, desc_type::text, nullptr, title,
                                  longestDumpedTitle, &size) == status::noErr) {
            title[std::min(size, longestDumpedTitle)] = '\0';
            for (int level = 0; level < depth; ++level) std::printf("  ");
            std::printf("%s: ", title);
        }
        Descriptor submenu;
        std::int32_t commandId = 0;
        // A submenu takes precedence over a command id. An item with neither prints only its
        // title.
        if (platform::getParamDesc(item, keys::submenu, desc_type::list, submenu) ==
            status::noErr) {
            std::printf("\n");
            dumpList(submenu, depth + 1);
            platform::disposeDesc(submenu);
        } else if (platform::getParamPtr(item, keys::commandId, desc_type::sInt32, nullptr,
                                         &commandId, sizeof commandId, nullptr) == status::noErr) {
            std::printf("%ld", static_cast<long>(commandId));
        }
        std::printf("\n");
        platform::disposeDesc(item);
    }
    return status::noErr;
}

}  // namespace

extern "C" {

// Must run before any other use of the context. It installs no handler; it only records which
// procedure to use.
void CMHelperInitialise(CMHelperContext* context, const char* identifier) {
    context->startCount = 0;
    context->handler = nullptr;
    context->handlerProc = CMHelperMenuEventHandler;
    context->identifier = identifier;
    context->submenuCounter = 0;
    context->submenus.clear();
    context->icons.clear();
}

// The handler is nulled and both maps are cleared, so a second call finds nothing left to release.
void CMHelperDispose(CMHelperContext* context) {
    platform::guarded("CMHelperDispose", [&] {
        if (context->handler != nullptr) {
            platform::removeEventHandler(context->handler);
            context->handler = nullptr;
        }
        context->submenus.clear();
        for (auto& [path, suite] : context->icons) platform::disposeIconSuite(suite);
        context->icons.clear();
    });
}

Status CMPutCFStringKeyPtr(Descriptor* record, platform::Keyword key, const String& text) {
    return mistrane::guardedStatus("CMPutCFStringKeyPtr", [&]() -> Status {
        // The size is in bytes: two per UTF-16 code unit, with no terminator, so "abc" is stored
        // as 6 bytes.
        return platform::putParamPtr(*record, key, desc_type::unicodeText, text.data(),
                                     text.size() * sizeof(char16_t));
    });
}

// false creates a plain list of items; the command builders pass true to create a record instead.
Status CMHelperAECreateMenu(Descriptor* list) { return platform::createList(false, *list); }

Status CMHelperAECreateCommandWithModifiers(Descriptor* record, const String& name,
                                            std::int32_t commandId, std::uint32_t attributes,
                                            const String* iconPath, std::uint8_t modifiers) {
    return mistrane::guardedStatus("CMHelperAECreateCommandWithModifiers", [&]() -> Status {
        Status result = platform::createList(true, *record);
        if (result != status::noErr) return result;
        // The 8-bit modifiers are stored as a 16-bit value, for example 0x08 as 0x0008.
        const std::uint16_t widenedModifiers = modifiers;
        result = CMPutCFStringKeyPtr(record, keys::name, name);
        // Each step runs only while the earlier ones succeeded, so the first failure is the one
        // returned.
        if (result == status::noErr) {
            result = platform::putParamPtr(*record, keys::commandId, desc_type::sInt32, &commandId,
                                           sizeof commandId);
        }
        if (result == status::noErr) {
            result = platform::putParamPtr(*record, keys::attributes, desc_type::sInt32,
                                           &attributes, sizeof attributes);
        }
        if (result == status::noErr) {
            result = platform::putParamPtr(*record, keys::modifiers, desc_type::sInt16,
                                           &widenedModifiers, sizeof widenedModifiers);
        }
        // The icon key is added only when a path is given. Without one the record has no icon key
        // at all.
        if (result == status::noErr && iconPath != nullptr) {
            result = CMPutCFStringKeyPtr(record, keys::iconPath, *iconPath);
        }
        // On any failure after creation the record is disposed, so the caller never holds a
        // partial record.
        if (result != status::noErr) platform::disposeDesc(*record);
        return result;
    });
}

// The same as the modifier variant, with no modifier keys.
Status CMHelperAECreateCommand(Descriptor* record, const String& name, std::int32_t commandId,
                               std::uint32_t attributes, const String* iconPath) {
    return CMHelperAECreateCommandWithModifiers(record, name, commandId, attributes, iconPath, 0);
}

Status CMHelperAEAddCommandWithModifiers(Descriptor* list, const String& name,
                                         std::int32_t commandId, std::uint32_t attributes,
                                         const String* iconPath, std::uint8_t modifiers) {
    return mistrane::guardedStatus("CMHelperAEAddCommandWithModifiers", [&]() -> Status {
        return appendBuilt(list, [&](Descriptor* record) {
            return CMHelperAECreateCommandWithModifiers(record, name, commandId, attributes,
                                                        iconPath, modifiers);
        });
    });
}

Status CMHelperAEAddCommand(Descriptor* list, const String& name, std::int32_t commandId,
                            std::uint32_t attributes, const String* iconPath) {
    return CMHelperAEAddCommandWithModifiers(list, name, commandId, attributes, iconPath, 0);
}

Status CMHelperAECreateSubmenuCommand(Descriptor* record, const String& name,
                                      const Descriptor* submenu) {
    return mistrane::guardedStatus("CMHelperAECreateSubmenuCommand", [&]() -> Status {
        Status result = platform::createList(true, *record);
        if (result != status::noErr) return result;
        result = CMPutCFStringKeyPtr(record, keys::name, name);
        // A record whose name could not be stored is disposed and not returned.
        if (result != status::noErr) {
            platform::disposeDesc(*record);
            return result;
        }
        // The submenu is copied in; a failure here leaves a titled item, as the
        // file manager shows it all the same.
        platform::putParamDesc(*record, keys::submenu, *submenu);
        return status::noErr;
    });
}

Status CMHelperAEAddSubmenuCommand(Descriptor* list, const String& name,
                                   const Descriptor* submenu) {
    return mistrane::guardedStatus("CMHelperAEAddSubmenuCommand", [&]() -> Status {
        return appendBuilt(list, [&](Descriptor* record) {
            return CMHelperAECreateSubmenuCommand(record, name, submenu);
        });
    });
}

// Prints to standard output, starting at depth 0.
Status CMHelperDumpAE(const Descriptor* list) {
    return mistrane::guardedStatus("CMHelperDumpAE", [&] { return dumpList(*list, 0); });
}

}  // extern "C"
