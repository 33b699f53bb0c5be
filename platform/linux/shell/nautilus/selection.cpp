/*
 * Gathers alias descriptors for the local files of a file-manager selection into one descriptor
 * list. It returns nothing when no alias could be made.
 */
#include "selection.h"

#include <nautilus-extension.h>

#include <memory>

#include "platform/alias.h"

namespace platform::nautilus {

std::optional<Descriptor> contextOfSelection(GList* files) {
    Descriptor context;
    createList(false, context);
    long count = 0;
    for (GList* entry = files; entry != nullptr; entry = entry->next) {
        if (!NAUTILUS_IS_FILE_INFO(entry->data)) continue;
        // Both unique_ptrs free the GFile and the path at the end of each pass, skipped files
        // included.
        const std::unique_ptr<GFile, decltype(&g_object_unref)> location(
            nautilus_file_info_get_location(NAUTILUS_FILE_INFO(entry->data)), &g_object_unref);
        if (!location || !g_file_is_native(location.get())) continue;
        const std::unique_ptr<char, decltype(&g_free)> path(g_file_get_path(location.get()),
                                                            &g_free);
        if (!path) continue;
        if (auto alias = aliasDescriptor(path.get())) {
            putDesc(context, 0, *alias);
            ++count;
        }
    }
    // With three selected files, one of them remote, count is 2 and the list is returned; with all
    // of them remote, none.
    if (count == 0) return std::nullopt;
    return context;
}

}  // namespace platform::nautilus
