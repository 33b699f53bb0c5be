// The file manager's entry points of the extension module. The plug-in bundle
// is installed beside the module. The file manager's header declares these
// without C linkage for C++, so it is not included here.
#include <dlfcn.h>
#include <gmodule.h>

#include <filesystem>

#include "menu_provider.h"
#include "platform/boundary.h"

extern "C" {
G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module);
G_MODULE_EXPORT void nautilus_module_shutdown();
G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count);
}

namespace {

GType providerType = 0;

std::filesystem::path bundleBesideModule() {
    Dl_info module{};
    if (dladdr(reinterpret_cast<void*>(&nautilus_module_initialize), &module) == 0 ||
        module.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(module.dli_fname).parent_path() / "_MistraneCM.plugin";
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
    platform::guarded("module initialize", [module] {
        providerType = platform::nautilus::registerMenuProviderType(module, bundleBesideModule());
    });
}

G_MODULE_EXPORT void nautilus_module_shutdown() {
    platform::guarded("module shutdown", [] { platform::nautilus::unloadPlugin(); });
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
    *types = &providerType;
    *count = providerType == 0 ? 0 : 1;
}

}
