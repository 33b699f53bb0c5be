#pragma once
// The contextual-menu helper: the item records of a menu list, and the
// completion of its submenus (icon, modifier keys and attributes of each item)
// through a menu-populate handler while the menu is up. Exported unmangled.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/boundary.h"
#include "platform/descriptor.h"
#include "platform/event_manager.h"
#include "platform/icons.h"
#include "platform/string.h"

namespace mistrane::keys {
inline constexpr platform::Keyword name = platform::fourCharCode("pnam");
inline constexpr platform::Keyword commandId = platform::fourCharCode("cmcd");
inline constexpr platform::Keyword attributes = platform::fourCharCode("cmat");
inline constexpr platform::Keyword submenu = platform::fourCharCode("cmsb");
inline constexpr platform::Keyword modifiers = platform::fourCharCode("CMmd");
inline constexpr platform::Keyword iconPath = platform::fourCharCode("CMic");
}  // namespace mistrane::keys

namespace mistrane {
// The body of an exported function: no exception reaches the file manager;
// one gives memoryFull, as the platform's own calls report a lack of memory.
template <typename Body>
platform::Status guardedStatus(const char* where, Body&& body) noexcept {
    return platform::guarded(where, platform::status::memoryFull, std::forward<Body>(body));
}
}  // namespace mistrane

// What the populate handler sets on one submenu item.
struct CMHelperItemEntry {
    std::uintptr_t icon = 0;  // the icon suite, 0 for none
    std::int8_t modifiers = 0;
    std::int32_t attributes = 0;
};
// Entry k (from 1) belongs to item k of its submenu; an entry may be absent.
using CMHelperEntries = std::vector<std::optional<CMHelperItemEntry>>;

struct CMHelperContext {
    std::int32_t startCount = 0;
    platform::EventHandlerRef handler = nullptr;
    platform::EventHandlerProc handlerProc = nullptr;
    const char* identifier = nullptr;  // not copied: must outlive the context
    std::uint32_t submenuCounter = 0;
    std::map<platform::String, std::shared_ptr<CMHelperEntries>> submenus;  // by marker name
    std::map<platform::String, platform::IconSuite*> icons;                 // by icon file path
};

struct CMHelperSubmenu {
    CMHelperContext* context = nullptr;
    platform::Descriptor list;
    platform::String markerName;
    std::shared_ptr<CMHelperEntries> entries;
};

extern "C" {

// Records.
void CMHelperInitialise(CMHelperContext* context, const char* identifier);
void CMHelperDispose(CMHelperContext* context);
platform::Status CMHelperAECreateMenu(platform::Descriptor* list);
platform::Status CMHelperAECreateCommandWithModifiers(
    platform::Descriptor* record, const platform::String& name, std::int32_t commandId,
    std::uint32_t attributes, const platform::String* iconPath, std::uint8_t modifiers);
platform::Status CMHelperAECreateCommand(platform::Descriptor* record, const platform::String& name,
                                         std::int32_t commandId, std::uint32_t attributes,
                                         const platform::String* iconPath);
platform::Status CMHelperAEAddCommandWithModifiers(platform::Descriptor* list,
                                                   const platform::String& name,
                                                   std::int32_t commandId, std::uint32_t attributes,
                                                   const platform::String* iconPath,
                                                   std::uint8_t modifiers);
platform::Status CMHelperAEAddCommand(platform::Descriptor* list, const platform::String& name,
                                      std::int32_t commandId, std::uint32_t attributes,
                                      const platform::String* iconPath);
platform::Status CMHelperAECreateSubmenuCommand(platform::Descriptor* record,
                                                const platform::String& name,
                                                const platform::Descriptor* submenu);
platform::Status CMHelperAEAddSubmenuCommand(platform::Descriptor* list,
                                             const platform::String& name,
                                             const platform::Descriptor* submenu);
platform::Status CMHelperDumpAE(const platform::Descriptor* list);
platform::Status CMPutCFStringKeyPtr(platform::Descriptor* record, platform::Keyword key,
                                     const platform::String& text);

// Submenu completion.
platform::Status CMHelperImportAE(CMHelperContext* context, platform::Descriptor* list);
void CMHelperStart(CMHelperContext* context);
void CMHelperStop(CMHelperContext* context);
platform::Status CMHelperMenuEventHandler(platform::EventHandlerCall* next, platform::Event* event,
                                          void* context);
platform::Status CMHelperCreateSubmenu(CMHelperContext* context, CMHelperSubmenu* submenu);
platform::Status CMHelperAddCommandWithModifiers(CMHelperSubmenu* submenu,
                                                 const platform::String& name,
                                                 std::int32_t commandId, std::uint32_t attributes,
                                                 platform::IconSuite* icon, std::uint8_t modifiers);
platform::Status CMHelperAddCommand(CMHelperSubmenu* submenu, const platform::String& name,
                                    std::int32_t commandId, std::uint32_t attributes,
                                    platform::IconSuite* icon);
platform::Status CMHelperInsertSubmenu(CMHelperSubmenu* submenu, platform::Descriptor* parent,
                                       const platform::String& title);
platform::Status CMHelperDisposeSubmenu(CMHelperSubmenu* submenu);

}  // extern "C"
