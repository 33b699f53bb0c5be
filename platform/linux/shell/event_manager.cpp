#include "platform/event_manager.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

struct EventHandler {
    EventHandlerProc procedure;
    EventTypeSpec type;
    void* userData;
};

// The position of the handler to call after the current one.
struct EventHandlerCall {
    std::size_t next;
};

namespace {

struct Target {
    std::mutex lock;
    std::vector<std::unique_ptr<EventHandler>> handlers;  // in install order
};

Target& applicationTarget() {
    static Target target;
    return target;
}

bool matches(const EventTypeSpec& spec, const Event& event) {
    return spec.eventClass == event.type.eventClass && spec.kind == event.type.kind;
}

}  // namespace

Status installApplicationEventHandler(EventHandlerProc handler, EventTypeSpec type, void* userData,
                                      EventHandlerRef* out) {
    if (handler == nullptr) return status::paramErr;
    auto installed = std::make_unique<EventHandler>(EventHandler{handler, type, userData});
    Target& target = applicationTarget();
    std::lock_guard guard(target.lock);
    if (out != nullptr) *out = installed.get();
    target.handlers.push_back(std::move(installed));
    return status::noErr;
}

Status removeEventHandler(EventHandlerRef handler) {
    Target& target = applicationTarget();
    std::lock_guard guard(target.lock);
    const auto found =
        std::find_if(target.handlers.begin(), target.handlers.end(),
                     [handler](const auto& installed) { return installed.get() == handler; });
    if (found == target.handlers.end()) return status::paramErr;
    target.handlers.erase(found);
    return status::noErr;
}

Status eventMenu(const Event& event, ManagedMenu*& out) {
    if (event.menu == nullptr) return status::eventParameterNotFound;
    out = event.menu;
    return status::noErr;
}

std::uint32_t eventKind(const Event& event) { return event.type.kind; }

Status sendApplicationEvent(Event& event) {
    // Handlers are copied first: one may remove itself or install another
    // while it runs.
    std::vector<EventHandler> handlers;
    {
        Target& target = applicationTarget();
        std::lock_guard guard(target.lock);
        for (auto it = target.handlers.rbegin(); it != target.handlers.rend(); ++it) {
            if (matches((*it)->type, event)) handlers.push_back(**it);
        }
    }
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        EventHandlerCall next{i + 1};
        const Status handled = handlers[i].procedure(&next, &event, handlers[i].userData);
        if (handled != status::eventNotHandled) return handled;
    }
    return status::eventNotHandled;
}

std::size_t applicationEventHandlerCount() {
    Target& target = applicationTarget();
    std::lock_guard guard(target.lock);
    return target.handlers.size();
}

}  // namespace platform
