#include "menu_provider.h"

#include <nautilus-extension.h>

#include <memory>
#include <utility>

#include "loaded_plugin.h"
#include "menu_items.h"
#include "platform/boundary.h"
#include "platform/shown_menu.h"
#include "selection.h"

namespace platform::nautilus {
namespace {

struct MenuProvider {
    GObject parent;
};
struct MenuProviderClass {
    GObjectClass parent;
};

// The file manager calls its providers on its main thread only. Never
// destroyed: the plug-in is released by the module's shutdown, not by the
// exit handlers, which may run after the plug-in host's own state is gone.
struct Hosting {
    std::filesystem::path bundle;
    std::shared_ptr<LoadedPlugin> plugin;
    bool loadTried = false;
};

Hosting& hosting() {
    static auto* const state = new Hosting;
    return *state;
}

std::shared_ptr<LoadedPlugin> loadedPlugin() {
    Hosting& state = hosting();
    if (!state.loadTried) {
        state.loadTried = true;
        state.plugin = LoadedPlugin::load(state.bundle);
    }
    return state.plugin;
}

GList* fileItems(NautilusMenuProvider*, GList* files) {
    return guarded("menu provider", static_cast<GList*>(nullptr), [files]() -> GList* {
        const auto hosted = loadedPlugin();
        if (!hosted) return nullptr;
        auto context = contextOfSelection(files);
        if (!context) return nullptr;
        // The whole menu is built now, so the plug-in completes every submenu
        // at once and its menu is over for it; a choice comes later.
        const ManagedMenu shown = menuFromCommandList(hosted->examine(*context));
        populateSubmenus(shown);
        hosted->postMenuCleanup();
        auto selection = std::make_shared<const Descriptor>(std::move(*context));
        return menuItemsOf(shown, [hosted, selection](std::int32_t commandId) {
            hosted->handleSelection(*selection, commandId);
        });
    });
}

GList* backgroundItems(NautilusMenuProvider*, NautilusFileInfo*) { return nullptr; }

void initializeInterface(gpointer table, gpointer) {
    auto* interface = static_cast<NautilusMenuProviderInterface*>(table);
    interface->get_file_items = fileItems;
    interface->get_background_items = backgroundItems;
}

}  // namespace

GType registerMenuProviderType(GTypeModule* module, std::filesystem::path bundle) {
    hosting().bundle = std::move(bundle);
    GTypeInfo info{};
    info.class_size = sizeof(MenuProviderClass);
    info.instance_size = sizeof(MenuProvider);
    const GType type = g_type_module_register_type(module, G_TYPE_OBJECT, "MistraneMenuProvider",
                                                   &info, GTypeFlags{});
    GInterfaceInfo menuProvider{};
    menuProvider.interface_init = initializeInterface;
    g_type_module_add_interface(module, type, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
    return type;
}

void unloadPlugin() {
    hosting().plugin.reset();
    hosting().loadTried = false;
}

}  // namespace platform::nautilus
