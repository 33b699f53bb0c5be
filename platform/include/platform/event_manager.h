#pragma once
// The event manager: an in-process model of the application's event target.
// Handlers are installed for one event type; an event sent to the application
// goes to its handlers, the latest installed first, until one handles it.
#include <cstddef>
#include <cstdint>

#include "platform/four_char_code.h"
#include "platform/status.h"

namespace platform {

class ManagedMenu;

inline constexpr FourCharCode eventClassMenu = fourCharCode("menu");
inline constexpr std::uint32_t eventMenuPopulate = 9;

struct EventTypeSpec {
    FourCharCode eventClass = 0;
    std::uint32_t kind = 0;
};

// An event with its direct object, the menu it is about (or none).
struct Event {
    EventTypeSpec type;
    ManagedMenu* menu = nullptr;
};

struct EventHandlerCall;
struct EventHandler;
using EventHandlerRef = EventHandler*;
// Returns eventNotHandled to let the event go on to the next handler.
using EventHandlerProc = Status (*)(EventHandlerCall* next, Event* event, void* userData);

Status installApplicationEventHandler(EventHandlerProc handler, EventTypeSpec type, void* userData,
                                      EventHandlerRef* out);
Status removeEventHandler(EventHandlerRef handler);

// The event's menu; eventParameterNotFound when it has none.
Status eventMenu(const Event& event, ManagedMenu*& out);
std::uint32_t eventKind(const Event& event);

// What the application does with an event it receives; eventNotHandled when
// no handler handled it.
Status sendApplicationEvent(Event& event);
std::size_t applicationEventHandlerCount();

}  // namespace platform
