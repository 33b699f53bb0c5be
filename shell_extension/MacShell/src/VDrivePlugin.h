#pragma once
// The plug-in's face towards the file manager: its factory, and the
// contextual-menu interface of each instance.
#include "CMHelper.h"
#include "platform/contextual_menu.h"
#include "platform/plugin_host.h"

inline constexpr platform::Uuid mistraneFactoryId =
    platform::uuidLiteral("1E0FA9E6-3244-442E-B0D1-5D6FE71A823D");
inline constexpr char mistraneBundleIdentifier[] = "com.mistrane.MistranePlugin";

struct VDPluginInstance {
    const platform::ContextualMenuInterface* interface;
    platform::Uuid factoryId;
    std::uint32_t refCount;
    platform::Bundle* bundle;  // not held, not used further
    CMHelperContext helper;
};

extern "C" void* MistranePluginFactory(void* allocator, const platform::Uuid* typeId);
