/*
 * Opens the contextual-menu plug-in's bundle and keeps the first instance that one of its
 * factories for the contextual-menu type makes. It then forwards the three menu operations to that
 * instance through its interface table until the destructor releases it.
 */
#include "loaded_plugin.h"

#include "platform/contextual_menu.h"
#include "platform/log.h"
#include "platform/plugin_host.h"

namespace platform::nautilus {

std::shared_ptr<LoadedPlugin> LoadedPlugin::load(const std::filesystem::path& bundlePath) {
    const auto bundle = Bundle::open(bundlePath);
    if (!bundle) {
        log("Contextual-menu plug-in not found at " + bundlePath.string());
        return nullptr;
    }
    // Factories are tried in the bundle's listed order; one that returns null passes the turn to
    // the next.
    for (const Uuid& factory : bundle->factoriesForType(contextualMenuTypeId)) {
        if (void* instance = bundle->createInstance(factory, contextualMenuTypeId)) {
            return std::shared_ptr<LoadedPlugin>(new LoadedPlugin(instance));
        }
    }
    log("Contextual-menu plug-in " + bundle->identifier() + " made no instance");
    return nullptr;
}

LoadedPlugin::LoadedPlugin(void* instance)
    : instance_(instance), interface_(*static_cast<ContextualMenuInterface**>(instance)) {}

LoadedPlugin::~LoadedPlugin() { interface_->release(instance_); }

Descriptor LoadedPlugin::examine(const Descriptor& context) {
    Descriptor commands;
    // The plug-in appends its items to this empty list; its own result is not checked.
    createList(false, commands);
    interface_->examineContext(instance_, &context, &commands);
    return commands;
}

void LoadedPlugin::handleSelection(const Descriptor& context, std::int32_t commandId) {
    interface_->handleSelection(instance_, &context, commandId);
}

void LoadedPlugin::postMenuCleanup() { interface_->postMenuCleanup(instance_); }

}  // namespace platform::nautilus
