/*
 * Implements the contextual-menu plug-in that the file manager loads. MistranePluginFactory makes
 * a reference-counted VDPluginInstance whose first field points at the function table below; the
 * host reaches every call through that table. On each examine, the selected paths come from the
 * context and GetContextMenuItemFor supplies a menu descriptor. CMHelperImportAE then completes
 * its submenus, the items go onto the file manager's command list and CMHelperStart begins the
 * helper, which VDPluginPostMenuCleanup stops again. A chosen command goes to ExecuteAction with
 * the same paths, and every entry point runs inside platform::guarded under its own name.
 */
#include "VDrivePlugin.h"

#include <cstdlib>
#include <new>
#include <string>

#include "CMBridge.h"
#include "SelectionPaths.h"
#include "platform/boundary.h"
#include "platform/log.h"
#include "platform/pool.h"

using platform::Descriptor;
using platform::Status;
namespace status = platform::status;

namespace {

// The host passes the instance pointer as an untyped self; this cast is only valid for pointers
// made by MistranePluginFactory.
VDPluginInstance* instanceOf(void* self) { return static_cast<VDPluginInstance*>(self); }

// The file manager asks for its menu at every change of the selection: the
// selected paths go to the log only when asked for.
bool debugLogging() {
    // Any non-empty value turns logging on, so setting the variable to "" counts as off.
    const char* wanted = std::getenv("MISTRANE_CM_DEBUG");
    return wanted != nullptr && *wanted != '\0';
}

// Quotes each path and separates them with a comma and a space, so {"/a", "/b"} becomes ("/a",
// "/b") and an empty list becomes ().
std::string describePaths(const PathList& paths) {
    std::string text = "(";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        text += i == 0 ? "\"" : ", \"";
        text += paths[i] + "\"";
    }
    return text + ")";
}

// Only the contextual-menu interface and IUnknown are answered, both with the same object. A
// successful query counts as a new reference, so each one needs a matching release; any other id
// clears *out.
platform::HResult VDPluginQueryInterface(void* self, platform::Uuid interfaceId, void** out) {
    if (interfaceId == platform::contextualMenuInterfaceId ||
        interfaceId == platform::iUnknownUuid) {
        ++instanceOf(self)->refCount;
        *out = self;
        return platform::resultOk;
    }
    *out = nullptr;
    return platform::resultNoInterface;
}

// Returns the count after the increment, as the COM-style interface expects.
std::uint32_t VDPluginAddRef(void* self) { return ++instanceOf(self)->refCount; }

// Frees the instance when the last reference goes.
std::uint32_t VDPluginRelease(void* self) {
    VDPluginInstance* instance = instanceOf(self);
    // Returns the new count while references remain.
    if (--instance->refCount > 0) return instance->refCount;
    // The factory id is copied out first because the instance is deleted before the host is told
    // that one of the factory's instances is gone.
    const platform::Uuid factoryId = instance->factoryId;
    // The helper is disposed before the delete, so an installed handler does not outlive the
    // context it points to.
    CMHelperDispose(&instance->helper);
    delete instance;
    platform::removeInstanceForFactory(factoryId);
    return 0;
}

// Hands the menu's items to the file manager's list. A failed append does not
// stop the hand-over, a failed fetch does; the status of the last call counts.
Status appendItems(const Descriptor& menu, Descriptor* commandList) {
    // Items are fetched by 1-based index, and putDesc with index 0 appends at the end of the
    // command list. With zero items the loop does not run and the countItems status is returned.
    long count = 0;
    Status result = platform::countItems(menu, count);
    if (result != status::noErr) return result;
    for (long i = 1; i <= count; ++i) {
        Descriptor item;
        const Status fetched =
            platform::getNthDesc(menu, i, platform::desc_type::wildCard, nullptr, item);
        // A fetch failure returns at once, leaving the items appended so far on the command list.
        if (fetched != status::noErr) return fetched;
        result = platform::putDesc(*commandList, 0, item);
        platform::disposeDesc(item);
    }
    return result;
}

// An empty selection or a null menu descriptor returns noErr with nothing appended and no helper
// started.
Status VDPluginExamineContext(void* self, const Descriptor* context, Descriptor* commandList) {
    return platform::guarded("VDPluginExamineContext", status::noErr, [&]() -> Status {
        // The pool lives for the whole call, around every platform call below.
        platform::Pool pool;
        const PathList paths = mistrane::getFilesFromDesc(*context);
        if (paths.empty()) return status::noErr;
        if (debugLogging()) platform::log("Got files from context: " + describePaths(paths));
        Descriptor menu = GetContextMenuItemFor(paths);
        if (menu.type() == platform::desc_type::null) return status::noErr;
        CMHelperContext* helper = &instanceOf(self)->helper;
        // The import runs before the items are copied out, so the submenus handed to the file
        // manager already carry what the helper adds during import.
        CMHelperImportAE(helper, &menu);
        const Status result = appendItems(menu, commandList);
        // The helper starts only when the hand-over succeeded, and it starts even when the menu
        // had no items; each start here is paired with one VDPluginPostMenuCleanup.
        if (result == status::noErr) CMHelperStart(helper);
        // The menu is disposed on both success and failure, once its items have been appended.
        platform::disposeDesc(menu);
        return result;
    });
}

// Always reports noErr to the file manager, whether or not there were files to act on.
Status VDPluginHandleSelection(void*, const Descriptor* context, std::int32_t commandId) {
    return platform::guarded("VDPluginHandleSelection", status::noErr, [&]() -> Status {
        platform::Pool pool;
        const PathList paths = mistrane::getFilesFromDesc(*context);
        if (paths.empty()) {
            platform::log("No files selected");
        } else {
            // The paths are read again from the context given here rather than kept from the
            // examine call.
            ExecuteAction(paths, commandId);
        }
        return status::noErr;
    });
}

// Undoes the CMHelperStart made by a successful examine.
void VDPluginPostMenuCleanup(void* self) {
    platform::guarded("VDPluginPostMenuCleanup", [&] { CMHelperStop(&instanceOf(self)->helper); });
}

// The entries must stay in the interface's order. The first slot is left null, and the host finds
// the table through the instance's first field.
const platform::ContextualMenuInterface cmInterfaceFtbl = {
    nullptr,
    VDPluginQueryInterface,
    VDPluginAddRef,
    VDPluginRelease,
    VDPluginExamineContext,
    VDPluginHandleSelection,
    VDPluginPostMenuCleanup,
};

}  // namespace

// Returns null for any type other than the contextual-menu type and when the allocation fails.
// Otherwise it returns an instance that already holds one reference.
extern "C" void* MistranePluginFactory(void*, const platform::Uuid* typeId) {
    return platform::guarded("MistranePluginFactory", static_cast<void*>(nullptr), [&]() -> void* {
        if (typeId == nullptr || !(*typeId == platform::contextualMenuTypeId)) return nullptr;
        // The nothrow form turns an allocation failure into a null result instead of an exception.
        auto* instance = new (std::nothrow) VDPluginInstance{};
        if (instance == nullptr) return nullptr;
        instance->interface = &cmInterfaceFtbl;
        instance->factoryId = mistraneFactoryId;
        // Registers the instance with the host; VDPluginRelease undoes this with
        // removeInstanceForFactory once the count reaches zero.
        platform::addInstanceForFactory(mistraneFactoryId);
        instance->bundle = platform::bundleWithIdentifier(mistraneBundleIdentifier);
        CMHelperInitialise(&instance->helper, mistraneBundleIdentifier);
        instance->refCount = 1;
        return instance;
    });
}
