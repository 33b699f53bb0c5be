#pragma once
// The file manager's menu provider that shows the hosted plug-in's items for
// the selected files. Its type lives in the file manager's type module.
#include <filesystem>

#include <glib-object.h>

namespace platform::nautilus {

// Registers the provider type; the plug-in is loaded from `bundle` at the
// first menu that needs it.
GType registerMenuProviderType(GTypeModule* module, std::filesystem::path bundle);
// Releases the plug-in; menus shown before still work.
void unloadPlugin();

}  // namespace platform::nautilus
